import { installLinkPanel } from './link_panel';
import type { PageHost } from './page_host';
import { installVaultSearch } from './vault_search';
import { installWikiEmbeds } from './wiki_embeds';
import { installWikiLinks } from './wiki_links';

// Notes that refer to one another: links and embeds in the editor, the side panel of
// outline and backlinks, and the search of the whole vault.
export function installLinks(host: PageHost): void {
  installWikiLinks(host);
  installWikiEmbeds(host);
  installLinkPanel(host);
  installVaultSearch(host);
}

import { installHistory } from './agent_history';
import { installDiagramDialog } from './diagram_action';
import { installLinks } from './links_feature';
import { installNoteExport } from './note_export';
import type { PageHost } from './page_host';
import { installUpdateCheck } from './update_check';
import { installWebDavSchedule } from './webdav_schedule';
import { installWritingAssist } from './writing_assist';

// The page's features beyond notes, tree and editor; each adds itself through the host.
const kFeatures: Array<(host: PageHost) => void> = [
  installHistory,
  installDiagramDialog,
  installWritingAssist,
  installNoteExport,
  installLinks,
  installUpdateCheck,
  installWebDavSchedule,
];

export function installFeatures(host: PageHost): void {
  for (const install of kFeatures) install(host);
}

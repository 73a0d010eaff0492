#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::app {

// What one rewriting pass of an import has already copied: the trimmed reference text to
// its rewritten reference ("assets/" + name), so a reference that occurs several times in
// one pass costs one copy.
using ImageCopyMemo = std::map<std::string, std::string, std::less<>>;

// Where a reference stands: the inner text of `![[...]]`, the target of `![alt](...)`, or
// the src value of an `<img>` tag.
enum class ImageReferenceForm { embed, markdown, html };

// Copies the image one reference names and answers its rewritten reference, or none when
// the reference stays as written (remote, inline, missing, not an image, a failed copy).
using ImageCopier =
    std::function<std::optional<std::string>(std::string_view reference, ImageReferenceForm form, ImageCopyMemo& memo)>;

// The text of an outside Markdown file as a note keeps it: without one leading byte-order
// mark, the HTML comments it opens with, and a leading front-matter block opened by
// "---". The preamble belongs to the outside file's own tools, not to the note; the
// answer never starts with white space.
std::string clean_imported_markdown(std::string_view text);

// What clean_imported_markdown takes away: the text before the body, byte for byte (the
// body is always the rest of `text`).
std::string_view imported_markdown_preamble(std::string_view text);

// Pass over `![[name.ext]]` embeds of image files and `![alt](target)` images: each one
// the copier answers becomes a Markdown image of the copy. A plain scan: code spans and
// blocks are not told apart, so an image written inside them is treated the same.
std::string rewrite_markdown_images(std::string_view body, const ImageCopier& copy);

// Pass over `<img ...>` tags (any letter case): in a tag whose src value the copier
// answers, every occurrence of that value is replaced by the copy's reference.
std::string rewrite_html_images(std::string_view text, const ImageCopier& copy);

// The value of the first `src="..."` (else `src='...'`) of one HTML tag, letter case of
// the name ignored; none when neither is there. Unquoted values and spaces around "=" are
// not recognised.
std::optional<std::string> find_img_src(std::string_view tag);

}  // namespace qvl::app

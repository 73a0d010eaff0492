#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvl::app {

// What the outside file an imported note is linked to receives when the note is saved
// with `note_text`, so that saving never damages the user's original:
// - the preamble the import left out of the note (byte-order mark, leading comments,
//   front matter), as `outside_text` holds it now, stays in front of the note's text,
//   unless that text opens with a preamble of its own (more than white space);
// - each image reference "assets/..." that names a file in the note's assets folder (in
//   `note_folder`) is written relative to `outside_folder`, where the outside file is read
//   from, so the original still shows the copied images. Other references are kept.
std::string outside_file_text(std::string_view outside_text, std::string_view note_text,
                              const std::filesystem::path& note_folder, const std::filesystem::path& outside_folder);

}  // namespace qvl::app

#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "settings/cache_folder.h"

namespace qvl::shell {

// What a print ends with: nothing, or why no PDF file was written.
using PrintDone = std::function<void(std::expected<void, std::string> result)>;

// Prints the page shown in `view` into the PDF file `target` (an absolute path), with no
// dialog. The PDF is printed into a private scratch folder of the program's cache folder
// `cache` first and moved over `target`
// only once it is whole, so a failed print leaves an earlier file of that name as it was.
// `done` runs exactly once, on the main thread, however often or in whatever order the
// toolkit reports the end of the operation.
void print_to_pdf(WebKitWebView* view, const std::filesystem::path& target, const app::CacheFolder& cache,
                  PrintDone done);

}  // namespace qvl::shell

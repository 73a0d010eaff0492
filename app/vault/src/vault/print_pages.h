#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "settings/cache_folder.h"

namespace qvl::app {

// The folder print pages go to: "print" in the program's private cache folder `cache`,
// both made 0700 and checked as our own private folders, inside the page's asset scope
// and never in a temporary folder that other users share.
core::Result<std::filesystem::path> print_folder(const CacheFolder& cache);

// Stores the HTML page `content` for printing and answers its absolute path:
// "print-{ms}.html" in print_folder(cache), {ms} the milliseconds since 1970 of `now`, a file
// 0600 written whole under a temporary name and then given its name without replacing
// anything ("print-{ms}-1.html" and on when two pages share a millisecond). Pages of
// that folder older than a day are removed first; a page that cannot be removed is left.
// Refusals: "创建临时目录失败: {}", "系统时间错误: {}", "写入临时文件失败: {}".
core::Result<std::string> write_temp_print_html(const CacheFolder& cache, std::string_view content,
                                                std::chrono::system_clock::time_point now);

}  // namespace qvl::app

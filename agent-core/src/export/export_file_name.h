#pragma once

#include <filesystem>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// Whether `name` may be the file name of an export in `format`: valid UTF-8 of at most
// 240 bytes; no character below U+0020, none from U+007F to U+009F, none of
// < > : " / \ | ? *; no white space at either end; a stem (the name without its last
// extension) that is not empty and does not end in " " or "."; not ending in "."; a part
// before the stem's first "." that is no device name of other systems (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9 in any ASCII case), so that the file can be carried to them; and an
// extension equal to `format` exactly ("x.PDF" is not a "pdf").
bool is_valid_export_file_name(std::string_view name, std::string_view format);

// The path an export is to be written to, checked but not created.
// 1. `format` must be "md", "zip", "docx" or "pdf": else INVALID_ARGUMENT
//    "format 仅支持 md、zip、docx、pdf".
// 2. The optional argument "fileName" (INVALID_ARGUMENT "fileName 必须为非空字符串" when it
//    is present but not a non-empty text) must pass is_valid_export_file_name, else
//    INVALID_FILE_NAME "fileName 必须是有效文件名，不含目录，且扩展名与 format 一致".
//    Without it the name is the file stem of `note_path`, "-", a new identifier and "."
//    with the format.
// 3. `export_directory` (the grant's folder) is resolved to its canonical path: IO_ERROR
//    when it cannot be (also when it is empty), INVALID_PATH "授权导出目录不存在" when it
//    is not a folder.
// 4. Anything at all at the resulting name (a file, a folder, a dangling link):
//    EXPORT_CONFLICT "同名输出已存在；请核验并复用，或显式指定含日期的修订文件名".
// The name is not reserved: create_export_output claims it once the output is complete.
Result<std::filesystem::path> validate_export_file_name(std::string_view export_directory,
                                                        std::string_view note_path, std::string_view format,
                                                        const Json& args);

}  // namespace qvl::core

#pragma once

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "command_request.h"
#include "command_table.h"
#include "decoded_arguments.h"

namespace qvl::app {

// Reads one record from a JSON object (by field names) or a JSON array (fields in
// declaration order); the caller has already refused every other JSON type. The error
// is the reason the page sees, such as "missing field `url`".
using RecordReader = std::function<std::expected<std::any, std::string>(const core::Json& value)>;
using RecordReaders = std::map<std::string, RecordReader, std::less<>>;

// Decodes the page-sent arguments of `spec` from `payload` strictly in table order; the
// first argument that fails ends the decoding. The error is the whole reply text:
// "invalid args `{key}` for command `{command}`: {reason}". Keys nobody reads are ignored.
// A record kind without a reader in `readers` fails like a record its reader refused.
std::expected<DecodedArguments, std::string> decode_arguments(const CommandSpec& spec,
                                                              const CommandPayload& payload,
                                                              const RecordReaders& readers);

// How a reason names a JSON value that was found: "null", "boolean `true`",
// "integer `5`", "floating point `2.5`", "string \"a\"", "sequence", "map".
std::string describe_found(const core::Json& value);
// "invalid type: {found}, expected {wanted}".
std::string invalid_type(const core::Json& found, std::string_view wanted);

}  // namespace qvl::app

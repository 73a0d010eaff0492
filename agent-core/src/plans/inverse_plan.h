#pragma once

#include <string>

#include "plans/plan.h"

namespace qvl::core {

// The plan that undoes a committed record, to be committed like any other: a copy of
// `record` under `new_id`, operation "restore", status "planned", made under
// `generation`, with every change's sides exchanged (same order), the moves reversed,
// `directories` and `remove_directories` exchanged (the categories the operation created
// are removed, the last first, and those it removed are made again), `observed`
// emptied and the inverse fingerprint over the new changes. `vault`, `warnings`,
// `request_fingerprint` and `result` stay the record's; the commit replaces `result`.
// The commit's own checks refuse it when a file no longer holds what the operation
// wrote. Cannot fail.
Plan inverse_plan(const Plan& record, std::string new_id, std::string generation);

}  // namespace qvl::core

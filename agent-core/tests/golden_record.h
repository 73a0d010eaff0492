/*
 * The reader and writer tests each compare against this one string, so any change to a space, to
 * the key order or to an escape here changes what both sides must produce.
 */
#pragma once

// One committed move as the record file holds it, byte for byte: what the plan reader
// reads and the history writer writes.

#include <string>

namespace qvl::core {

// The move from 旧.md to 日记/新.md appears three times: as paired changes with null on the missing
// side, in moves, and in result.moves. empty.md shows that an empty before is not the same as
// null.
inline const std::string kGoldenRecord = R"({
  "id": "op-7",
  "generation": "0b6f3a52-1c1e-4c9b-9d1e-2f1b7a9c4d10",
  "vault": "/home/u/笔记",
  "operation": "move_note",
  "changes": [
    {
      "path": "日记/新.md",
      "before": null,
      "after": "IyDmlrAK"
    },
    {
      "path": "旧.md",
      "before": "IyDmlrAK",
      "after": null
    },
    {
      "path": "empty.md",
      "before": "",
      "after": "eA=="
    }
  ],
  "directories": [
    "日记"
  ],
  "remove_directories": [],
  "warnings": [
    "已更新 1 个链接"
  ],
  "moves": {
    "a.md": "b.md",
    "旧.md": "日记/新.md"
  },
  "observed": {
    "a.md": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "旧.md": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
  },
  "fingerprint": "5b1e0c6f2f3d4a9e8c7b6a5d4c3b2a1908f7e6d5c4b3a2918f7e6d5c4b3a2910",
  "request_fingerprint": "",
  "status": "committed",
  "result": {
    "moves": [
      {
        "from": "旧.md",
        "to": "日记/新.md"
      }
    ],
    "operationId": "op-7",
    "paths": [
      {
        "path": "日记/新.md",
        "revision": "aa:bb"
      }
    ],
    "status": "committed",
    "warnings": [],
    "written": 2
  }
})";

}  // namespace qvl::core

/*
 * Tests required_string_arg, the text and JSON forms of a Fault, io_fault built from errno or an
 * error code, sha256_hex and new_identifier. The text form joins context, code and message with ":
 * " and leaves out empty parts. It is read back by splitting at the first separator.
 */
#include "base/fault.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "base/identifier.h"
#include "base/json_writer.h"
#include "base/json_reader.h"
#include "base/required_string_arg.h"
#include "base/sha256.h"

namespace qvl::core {
namespace {

Json parse(std::string_view text) { return read_json(text).value(); }

TEST(RequiredStringArg, RefusesAnythingButANonEmptyString) {
  // Every refusal gives the same INVALID_ARGUMENT fault, whatever went wrong: a non-object, a
  // missing or differently cased key, a non-string, or an empty string.
  for (const char* args : {"null", "[]", "\"name\"", "{}", "{\"name\": 1}", "{\"name\": true}",
                           "{\"name\": null}", "{\"name\": \"\"}", "{\"Name\": \"x\"}"}) {
    auto r = required_string_arg(parse(args), "name");
    ASSERT_FALSE(r) << args;
    EXPECT_EQ(r.error(), new_fault("INVALID_ARGUMENT", "缺少 name")) << args;
  }
  // Only the empty string is refused; text of spaces alone is returned untrimmed.
  EXPECT_EQ(required_string_arg(parse(R"({"name": "  "})"), "name").value(), "  ");
  EXPECT_EQ(required_string_arg(parse(R"({"name": "笔记"})"), "name").value(), "笔记");
}

TEST(FaultText, SplitsAtTheFirstSeparatorOnly) {
  // Only the first ": " separates code from message, so the message keeps its own separators and
  // the round trip gives back an equal fault.
  Fault f = new_fault("IO_ERROR", "读取失败: 权限: 不足");
  EXPECT_EQ(fault_to_string(f), "IO_ERROR: 读取失败: 权限: 不足");
  EXPECT_EQ(fault_from_string(fault_to_string(f)), f);
  EXPECT_EQ(fault_from_string("no separator"), std::nullopt);
}

TEST(FaultText, JoinsContextCodeAndMessageLeavingOutEmptyParts) {
  struct Case {
    Fault fault;
    const char* text;
  };
  // A fault with no code prints as its message alone, while an empty message or context still
  // keeps the trailing separator.
  for (const Case& c : std::initializer_list<Case>{
           {new_fault("APP_BUSY", "稍后重试"), "APP_BUSY: 稍后重试"},
           {new_fault("APP_BUSY", ""), "APP_BUSY: "},
           {text_fault("分类路径无效"), "分类路径无效"},
           {context_fault("文件不存在", "/a.md"), "文件不存在: /a.md"},
           {context_fault("读取失败", ""), "读取失败: "},
           {in_context("写入失败", new_fault("IO_ERROR", "No space")), "写入失败: IO_ERROR: No space"},
           {in_context("同步源文件失败", context_fault("保存外部同步记录失败", "x")),
            "同步源文件失败: 保存外部同步记录失败: x"},
       }) {
    EXPECT_EQ(fault_to_string(c.fault), c.text);
  }
  // in_context adds a context to a fault but keeps its code, so a caller can still tell a version
  // conflict from other faults.
  Fault behind = in_context("写入失败", new_fault("VERSION_CONFLICT", "已变化"));
  EXPECT_EQ(behind.code, "VERSION_CONFLICT");
  EXPECT_EQ(behind.context, "写入失败");
}

TEST(FaultJson, ReadsObjectAndPairForms) {
  EXPECT_EQ(compact_json(fault_to_json(new_fault("A", "b"))), R"({"code":"A","message":"b"})");
  EXPECT_EQ(fault_from_json(parse(R"({"message": "m", "code": "C", "extra": [1]})")),
            new_fault("C", "m"));
  EXPECT_EQ(fault_from_json(parse(R"(["C", "m"])")), new_fault("C", "m"));
  // An object needs both members as strings, and extra members are ignored; a pair needs exactly
  // two elements; any other value is refused.
  for (const char* bad : {R"({"code": "C"})", R"({"code": "C", "message": 1})", R"(["C"])",
                          R"(["C", "m", "x"])", R"("C: m")", "null"}) {
    EXPECT_EQ(fault_from_json(parse(bad)), std::nullopt) << bad;
  }
}

TEST(IoFault, CarriesTheSystemTextAndCode) {
  errno = 0;
  int fd = ::open("/nonexistent-qvl-test/file", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(fd, -1);
  // The text is the system message followed by "(os error N)" with the numeric error code.
  EXPECT_EQ(io_fault(errno), new_fault("IO_ERROR", "No such file or directory (os error 2)"));
  EXPECT_EQ(io_fault(std::make_error_code(std::errc::permission_denied)).message,
            "Permission denied (os error 13)");
  EXPECT_EQ(io_fault_text("failed to write whole buffer").message, "failed to write whole buffer");
}

TEST(Sha256Hex, KnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string_view("a\0b", 3)).size(), 64u);
}

TEST(NewIdentifier, IsADistinctVersion4Uuid) {
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_identifier();
    ASSERT_TRUE(std::regex_match(id, v4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace qvl::core

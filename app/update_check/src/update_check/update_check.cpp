#include "update_check/update_check.h"

#include <chrono>

#include "base/unicode_text.h"
#include "http/http_client.h"
#include "update_check/version_triple.h"

namespace qvl::app {
namespace {

constexpr std::size_t kManifestBodyCap = 1024 * 1024;
constexpr int kManifestRedirects = 5;

// "404 Not Found"; a code without a standard phrase keeps the code alone with a marker.
std::string status_text(std::uint16_t status) {
  std::string_view phrase = http::reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase.empty() ? "<unknown status code>" : phrase);
}

std::string failure_for_status(std::uint16_t status) {
  if (status == 404) return "官网尚未发布 version.json";
  return "更新服务器返回 HTTP " + status_text(status);
}

// The published manifest, or the text that says why it could not be used. A failure of
// the request itself (it could not be built) is the command's own failure.
struct Fetched {
  std::optional<UpdateManifest> manifest;
  std::string failure;
};

core::Result<Fetched> fetch_manifest(std::string_view manifest_url) {
  http::Request request;
  request.url = std::string(manifest_url);
  request.limits.total = std::chrono::seconds(15);
  request.limits.connect = std::chrono::seconds(15);
  request.limits.body_bytes = kManifestBodyCap;
  request.max_redirects = kManifestRedirects;
  // Only a loopback address (the tests' server) may be plain http; the address is a
  // build setting, and redirects lead to https whatever it is.
  auto host = http::url_host(manifest_url);
  request.https_only = !(host && http::is_loopback_host(*host));

  auto answer = http::perform(request);
  if (!answer) {
    const http::Failure& failure = answer.error();
    if (failure.kind == http::FailureKind::kSetup) {
      return core::refuse("创建 HTTP 客户端失败", failure.message);
    }
    if (failure.status == 0) return Fetched{std::nullopt, "无法连接更新服务器: " + failure.message};
    // The status arrived but its body did not (over the cap, cut off, a redirect that
    // is not followed): the status decides, as it would have with the whole answer.
    if (failure.status >= 200 && failure.status <= 299) {
      return Fetched{std::nullopt, "解析更新信息失败: " + failure.message};
    }
    return Fetched{std::nullopt, failure_for_status(failure.status)};
  }
  if (answer->status < 200 || answer->status > 299) return Fetched{std::nullopt, failure_for_status(answer->status)};
  auto manifest = read_update_manifest(answer->body);
  if (!manifest) return Fetched{std::nullopt, "解析更新信息失败: " + manifest.error()};
  return Fetched{std::move(*manifest), {}};
}

}  // namespace

UpdateCheckResult build_update_result(const UpdateManifest& manifest, std::string_view current_version,
                                      bool used_fallback, std::optional<std::string> status_message) {
  UpdateCheckResult result;
  result.current_version = std::string(current_version);
  result.latest_version = manifest.version;
  result.download_url = manifest.download_url;
  result.release_notes = manifest.release_notes;
  result.used_fallback = used_fallback;
  result.status_message = std::move(status_message);
  // A published text that is no version ("1.5.0-rc") is announced whenever it differs from
  // the running one: the maker published something else, and only the person can judge it.
  auto published = parse_version(manifest.version);
  auto current = parse_version(current_version);
  result.update_available = published && current ? *published > *current
                                                 : core::trim_unicode_whitespace(manifest.version) !=
                                                       core::trim_unicode_whitespace(current_version);
  return result;
}

core::OrderedJson update_result_to_value(const UpdateCheckResult& result) {
  core::OrderedJson value = core::OrderedJson::object();
  value["update_available"] = result.update_available;
  value["current_version"] = result.current_version;
  value["latest_version"] = result.latest_version;
  value["download_url"] = result.download_url;
  value["release_notes"] = result.release_notes;
  value["used_fallback"] = result.used_fallback;
  value["status_message"] = result.status_message ? core::OrderedJson(*result.status_message) : core::OrderedJson();
  return value;
}

core::Result<UpdateCheckResult> check_for_update(std::string_view manifest_url, std::string_view current_version) {
  auto fetched = fetch_manifest(manifest_url);
  if (!fetched) return std::unexpected(fetched.error());
  if (fetched->manifest) return build_update_result(*fetched->manifest, current_version, false, std::nullopt);

  auto builtin = builtin_update_manifest();
  if (!builtin) return std::unexpected(builtin.error());
  const std::string& failure = fetched->failure;
  std::string message;
  if (failure.find("404") != std::string::npos || failure.find("version.json") != std::string::npos) {
    message = "无法从官网获取更新信息（" + failure + "）。已使用内置版本信息比对，也可直接访问 " +
              http::url_host(manifest_url).value_or(std::string(manifest_url)) + " 下载。";
  } else {
    message = failure + "。已使用内置版本信息比对。";
  }
  return build_update_result(*builtin, current_version, true, std::move(message));
}

}  // namespace qvl::app

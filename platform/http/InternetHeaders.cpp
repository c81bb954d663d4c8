/*
 * Holds a response's headers as name and value pairs in arrival order, read by position or by
 * name, with names compared ignoring ASCII case.
 */
#include "platform/HTTPSocket.h"

#include "http/HttpResponseParser.h"

namespace platform {

void InternetHeaders::AppendHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

const std::string& InternetHeaders::Name(int64 index) const {
  if (index < 0 || index >= Count()) throw RuntimeException("header index out of bounds");
  return headers_[static_cast<std::size_t>(index)].first;
}

const std::string& InternetHeaders::Value(int64 index) const {
  if (index < 0 || index >= Count()) throw RuntimeException("header index out of bounds");
  return headers_[static_cast<std::size_t>(index)].second;
}

// The first match wins, and no match gives an empty string, just as a header sent with an empty
// value does.
std::string InternetHeaders::Value(std::string_view name) const {
  for (const auto& [n, v] : headers_) {
    if (http::EqualsIgnoringCase(n, name)) return v;
  }
  return {};
}

}  // namespace platform

// One HTTP GET as the platform makes it, under the rules every transport keeps: a direct
// connection with the agent "HTTPREAD", never an answer from a cache, the connect and total
// time limits, the body cap, and a stop request that ends the request at once. Used by the
// online lookup only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "geo/online_lookup.h"

namespace orvex {

// The body as it arrives, held to the limit and to the length the server announced.
class ResponseBody {
  public:
    explicit ResponseBody(std::size_t limit) : limit_(limit) {}

    // The announced Content-Length; false when it is above the limit.
    bool announce(std::uint64_t length) {
        announced_ = length;
        return length <= limit_;
    }

    // Adds bytes that arrived; false when the body grows past the limit. Bytes past the
    // announced length are not part of the body.
    bool add(const char* data, std::size_t size) {
        if (announced_ && size > *announced_ - bytes_.size()) {
            size = static_cast<std::size_t>(*announced_ - bytes_.size());
        }
        if (size > limit_ - bytes_.size()) {
            return false;
        }
        bytes_.append(data, size);
        return true;
    }

    // Whether the body is whole: exactly as long as announced, when a length was announced.
    bool complete() const { return !announced_ || *announced_ == bytes_.size(); }

    std::string take() { return std::move(bytes_); }

  private:
    std::size_t limit_;
    std::optional<std::uint64_t> announced_;
    std::string bytes_;
};

// Fetches `url` into `body`; false when the request failed, timed out or was stopped.
bool httpGet(const std::string& url, std::stop_token stop, const FetchLimits& limits,
             ResponseBody& body);

}  // namespace orvex

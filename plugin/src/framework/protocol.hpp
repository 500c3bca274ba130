// Custom URL schemes of the editor's web view: handlers that produce a body,
// wrapped so that every answer carries the cross-origin headers the page's
// "cors" fetches need, and so that preflight requests are answered without
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/editor/web_view.hpp"

namespace vremo_plugin::framework::protocol {

using platform::editor::SchemeHandler;
using platform::editor::SchemeRequest;
using platform::editor::SchemeResponse;

// [backend thread] The body of the answer to one request, or why there is none.
using BodyHandler = std::function<Result<std::string>(const SchemeRequest&)>;
// [backend thread] A body for every request.
using InfallibleBodyHandler = std::function<std::string(const SchemeRequest&)>;

// `status` and `body` with exactly the three headers
// "access-control-allow-origin" "*", "access-control-allow-methods"
// "GET, POST, OPTIONS" and "access-control-allow-headers" "Content-Type", in
// that order; no content type.
SchemeResponse create_cors_response(std::string body, uint16_t status);

// OPTIONS (a preflight) answers 200 with an empty body without calling
// `handler`; any other method answers 200 with its body, or 500 with the
// error's text. Every answer is a CORS response.
SchemeHandler custom_protocol(BodyHandler handler);

BodyHandler infallible_custom_protocol(InfallibleBodyHandler handler);

} // namespace vremo_plugin::framework::protocol

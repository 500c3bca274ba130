/*
 * Turns body-producing handlers into scheme handlers whose every answer carries the same CORS
 * headers, with a handler error becoming a 500 and a preflight becoming an empty 200.
 */
#include "plugin/src/framework/protocol.hpp"

namespace vremo_plugin::framework::protocol {

SchemeResponse create_cors_response(std::string body, uint16_t status) {
    return SchemeResponse{status,
                          {{"access-control-allow-origin", "*"},
                           {"access-control-allow-methods", "GET, POST, OPTIONS"},
                           {"access-control-allow-headers", "Content-Type"}},
                          std::move(body)};
}

SchemeHandler custom_protocol(BodyHandler handler) {
    return [handler = std::move(handler)](const SchemeRequest& request) {
        // The method is checked before the handler runs, so a handler never sees an OPTIONS
        // request.
        if (request.method == "OPTIONS") return create_cors_response({}, 200);
        auto body = handler(request);
        if (!body) return create_cors_response(std::move(body).error().message, 500);
        return create_cors_response(std::move(body).value(), 200);
    };
}

BodyHandler infallible_custom_protocol(InfallibleBodyHandler handler) {
    return [handler = std::move(handler)](const SchemeRequest& request) -> Result<std::string> {
        // Wraps the plain string as a successful Result, so the 500 path of custom_protocol never
        // fires for such handlers.
        return handler(request);
    };
}

} // namespace vremo_plugin::framework::protocol

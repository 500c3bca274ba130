#include "plugin/src/framework/io/opener.hpp"

#include <string>
#include <system_error>

namespace vremo_plugin::framework::io::opener {

Status open_folder(const std::filesystem::path& folder, std::string_view opener) {
    // An absolute folder cannot be mistaken for an option.
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(folder, error);
    if (error) return Error{"cannot make the folder's path absolute: " + error.message()};
    // Standard output and error stay the host's, so the opener's complaints
    // reach its log.
    auto started = platform::os::open_with_desktop({target.native(), opener, true, false});
    if (!started.error.empty()) return Error{std::move(started.error)};
    return {};
}

} // namespace vremo_plugin::framework::io::opener

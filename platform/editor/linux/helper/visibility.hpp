// Whether the host shows the editor. A host hides its editor by unmapping
// its window, or a window manager a window above it (a minimised host):
// then the view is hidden too, so that WebKit knows its page cannot be seen
// and the page draws nothing until it can.
#pragma once

namespace editor_helper::visibility {

// Once the view is embedded: follows the host's window and its ancestors.
void start();
void end();

} // namespace editor_helper::visibility

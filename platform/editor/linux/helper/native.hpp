// The native services of the editor helper around its page: the cursor lock,
// keyboard capture, the pointer move on a zoom, context menus and the save
// dialog. They run on GTK's main loop, never wait for the user, and report
// back over the channel.
#pragma once

#include "platform/editor/linux/helper/helper.hpp"

namespace editor_helper::native {

// Once the view is embedded: watches the X events, and gives the keys to the
// host's window unless the plug-in said the page captures them.
void start();

// The plug-in's orders to the services, one call each.
void handle(const protocol::CursorLockStart& order);
void handle(const protocol::CursorLockStop& order);
void handle(const protocol::HoldPointer& order);
void handle(const protocol::CursorHidden& order);
void handle(const protocol::KeyboardCapture& order);
void handle(const protocol::MovePointerForZoom& order);
void handle(const protocol::ForgetPointerRemainder& order);
void handle(const protocol::ContextMenu& order);
void handle(const protocol::SaveDialogRequest& order);

// Before the view goes: whatever a service still holds is let go.
void end();

} // namespace editor_helper::native

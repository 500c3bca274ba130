/* The extra C function of the test build of the plug-in (BrindlewickTest.clap):
 * lets the test host open an in-process editor on an instance, post page
 * message texts as the page does and read what the page was sent. Every
 * function runs on the host's main thread. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/clap/clap_abi.hpp"

#ifdef __cplusplus
extern "C" {
#endif

enum brindlewick_test_script_kind {
    BRINDLEWICK_TEST_INITIALIZATION_SCRIPTS = 0, /* given to the page of the last opened editor */
    BRINDLEWICK_TEST_EVALUATED_SCRIPTS = 1,      /* evaluated in it since then, events among them */
};

typedef struct brindlewick_test_hooks {
    /* Opens an editor whose page records every script it gets. */
    bool (*open_editor)(const clap_plugin_t* plugin);
    /* Closes it as the host's GUI destroy does. */
    void (*close_editor)(const clap_plugin_t* plugin);
    /* Posts one message text through the open page's IPC handler; false
     * without an open editor. */
    bool (*post_message)(const clap_plugin_t* plugin, const char* text, size_t size);
    uint32_t (*script_count)(const clap_plugin_t* plugin, uint32_t kind);
    /* Copies up to `capacity` bytes of a script (no terminating NUL) and
     * answers its full length. */
    size_t (*copy_script)(const clap_plugin_t* plugin, uint32_t kind, uint32_t index, char* buffer, size_t capacity);
    void (*clear_scripts)(const clap_plugin_t* plugin);
    /* Shows a user-facing error as the plug-in does for its own failures. */
    void (*display_error)(const clap_plugin_t* plugin, const char* text);
    /* Captures the plug-in's log lines that `filter` lets through (the log
     * filter syntax); a null filter stops capturing. */
    void (*capture_log)(const char* filter);
    /* Copies and clears the captured text, as copy_script does. */
    size_t (*take_log)(char* buffer, size_t capacity);
} brindlewick_test_hooks_t;

typedef const brindlewick_test_hooks_t* (*brindlewick_test_hooks_fn)(void);

#ifdef __cplusplus
}
#endif

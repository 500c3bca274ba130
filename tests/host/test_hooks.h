/* The extra C function of the test build of the plug-in (BrindlewickTest.clap):
 * lets the test host give an instance an in-process editor platform (a page
 * that records what it gets) or the real one with a tap, post page message
 * texts as the page does and read what the page was sent and posted. Every
 * function runs on the host's main thread unless noted. */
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
    BRINDLEWICK_TEST_POSTED_TEXTS = 2,           /* texts its page posted (tapped real platform) */
    BRINDLEWICK_TEST_NATIVE_CALLS = 3, /* native services its view was asked for: "start 1", "hold true",
                                          "hide true", "stop", "keys true", "zoom 1.5", "forget",
                                          "menu <x> <y> <menu JSON>", "save <request JSON>" */
};

enum brindlewick_test_platform {
    BRINDLEWICK_TEST_RECORDING_PLATFORM = 0, /* in-process pages that record */
    BRINDLEWICK_TEST_TAPPED_PLATFORM = 1,    /* the real platform, its pages recorded on the way */
};

typedef struct brindlewick_test_hooks {
    /* Gives the instance's editor module a platform; only while no editor is
     * open. Until then the instance has the real platform, untapped. */
    void (*use_platform)(const clap_plugin_t* plugin, uint32_t platform);
    /* Opens an editor on the recording platform, as the host's set_parent
     * does with an X11 window 1. */
    bool (*open_editor)(const clap_plugin_t* plugin);
    /* Closes it as the host's GUI destroy does. */
    void (*close_editor)(const clap_plugin_t* plugin);
    /* Posts one message text through the open page's IPC handler; false
     * without an open editor. */
    bool (*post_message)(const clap_plugin_t* plugin, const char* text, size_t size);
    uint32_t (*script_count)(const clap_plugin_t* plugin, uint32_t kind);
    /* Copies up to `capacity` bytes of a script (no terminating NUL) and
     * answers its full length. */
    size_t (*copy_script)(const clap_plugin_t* plugin, uint32_t kind, uint32_t index, char* buffer,
                          size_t capacity);
    void (*clear_scripts)(const clap_plugin_t* plugin);
    /* Shows a user-facing error as the plug-in does for its own failures. */
    void (*display_error)(const clap_plugin_t* plugin, const char* text);
    /* Captures the plug-in's log lines that `filter` lets through (the log
     * filter syntax); a null filter stops capturing. */
    void (*capture_log)(const char* filter);
    /* Copies and clears the captured text, as copy_script does. */
    size_t (*take_log)(char* buffer, size_t capacity);
    /* Evaluates a script in the open editor's page; false without one. */
    bool (*evaluate_script)(const clap_plugin_t* plugin, const char* script);
    /* Recording platform: the next builds fail with `error` (null: they succeed). */
    void (*fail_builds)(const clap_plugin_t* plugin, const char* error);
    /* Recording platform: the open view is lost, as when its helper died. */
    void (*lose_view)(const clap_plugin_t* plugin);
    /* The last built view as JSON: {"parent", "dataDirectory",
     * "storeIdentifier" (hex), "background", "developerTools", "schemes",
     * "bounds" (every [x, y, width, height, zoom] it was given, first the
     * built one)}, copied as copy_script does. */
    size_t (*describe_view)(const clap_plugin_t* plugin, char* buffer, size_t capacity);
    /* Calls the last built view's handler of `scheme` with `method` and
     * copies its answer as JSON {"status", "headers": [[name, value]...],
     * "body"}; 0 without one. [any thread] */
    size_t (*request_scheme)(const clap_plugin_t* plugin, const char* scheme, const char* method,
                             char* buffer, size_t capacity);
    /* Recording platform: the last built view's native side reports `event`,
     * JSON: {"cursorLock": [generation, "move" or "up", dx, dy, shift, alt]},
     * {"menu": id} or {"saveDialog": path or null}. [any thread] */
    bool (*native_event)(const clap_plugin_t* plugin, const char* event);
    /* The editor module's menu and save dialog, as the plug-in opens them:
     * `menu` is {"title", "enabled", "children": [items {"id", "title",
     * "enabled"} and submenus]}, `request` {"title", "folder", "filterName",
     * "extension"}. */
    void (*open_context_menu)(const clap_plugin_t* plugin, const char* menu, double x, double y);
    bool (*open_save_dialog)(const clap_plugin_t* plugin, const char* request);
    /* Takes the module's menu choices and save-dialog answers as JSON
     * {"menu": [ids], "saveDialog": [paths or null]}, copied as copy_script
     * does (call with the returned size when it did not fit: they are taken). */
    size_t (*take_native_answers)(const clap_plugin_t* plugin, char* buffer, size_t capacity);
} brindlewick_test_hooks_t;

typedef const brindlewick_test_hooks_t* (*brindlewick_test_hooks_fn)(void);

/* Exported on its own (brindlewick_test_use_clock), so that a newer test host
 * still drives an older test build that lacks it: the instance's callback
 * relay reads the time from `now_ms` (milliseconds of the test's clock,
 * called with `context`) instead of the steady clock. Before init. */
typedef void (*brindlewick_test_use_clock_fn)(const clap_plugin_t* plugin, int64_t (*now_ms)(void* context),
                                              void* context);

#ifdef __cplusplus
}
#endif

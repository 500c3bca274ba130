// Questions for the editor's page that the editor tests and the measuring
// tool both ask (JavaScript expressions).
#pragma once

namespace editor_test {

// True once every knob is drawn: its canvas has a size and something on it
// (the track shows at any value). The page mounts all its knobs at once.
inline constexpr const char* kKnobsDrawn =
    "(all => all.length > 0 && all.every(c => c.width > 1 && c.height > 1 && c.getContext('2d')"
    ".getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0)))"
    "([...document.querySelectorAll('[role=group] canvas')])";

} // namespace editor_test

#pragma once

#include <QString>
#include <QStringList>

namespace quorvina {

// The bundled icon fonts: Material Icons draws most symbols; Material Design Icons those that it
// lacks (the crown).
enum class IconFont { MaterialIcons, MaterialDesignIcons };

// Where the font is bundled in the binary.
const char *iconFontResource(IconFont font);

// Registers the bundled icon fonts and appends fallbackFamilies() to the application font, so
// every Text that does not name a family finds emoji and CJK glyphs. Idempotent; call it once
// the QGuiApplication exists and before the first window.
void registerFonts();

// The application font's part of registerFonts() alone: what text needs before the icon fonts,
// which the launcher's loading screen draws none of.
void useFallbackFonts();

// The family of a bundled icon font, registered on first call; empty if it failed to load.
QString iconFontFamily(IconFont font = IconFont::MaterialIcons);

// Tried in order after the platform's own family, for characters it lacks. Each Noto CJK cut
// covers all of Chinese, Japanese and Korean; the Traditional Chinese one is named because the
// screens' own CJK captions are Traditional Chinese. The emoji font comes last so that it never
// supplies digits or punctuation.
QStringList fallbackFamilies();

} // namespace quorvina

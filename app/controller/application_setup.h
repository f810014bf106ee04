#pragma once
// What the program does to Qt around the creation of its QApplication, in one place so that
// tests of what users see (the toast's size and place on a screen) run with the same
// high-DPI scaling, codec, resources and catalog as the program.

#include <QTranslator>

#include <memory>

// Before the QApplication exists: the logging filter, high-DPI scaling (fractional factors
// kept), the browser's shared OpenGL contexts and the UTF-8 locale codec.
void prepareApplication();

// After the QApplication exists: the compiled-in resources and the first translation
// catalog, installed when it loads. The caller keeps the translator for the whole run (the
// language switch installs its catalog above it, so a text it lacks falls back to this one).
std::unique_ptr<QTranslator> setUpApplication();

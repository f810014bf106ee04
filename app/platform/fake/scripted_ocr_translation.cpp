/*
 * Keeps translation requests until the test answers them by index, in any order, with the tag each
 * came with.
 */
#include "platform/fake/scripted_ocr_translation.h"

#include <QPointer>

namespace {
// Becomes null by itself when the object is destroyed, so last() does not dangle.
QPointer<ScriptedOcrTranslation> g_last;
} // namespace

bool ScriptedOcrTranslation::translate(const QByteArray &jpeg, quint64 tag)
{
    m_requests.append({jpeg, tag});
    return true;
}

void ScriptedOcrTranslation::answer(int index, const QImage &image) { emit translated(m_requests.at(index).tag, image); }

ScriptedOcrTranslation *ScriptedOcrTranslation::last() { return g_last; }

void installScriptedOcrTranslation()
{
    setOcrTranslationFactory([](QObject *parent) {
        auto *ocr = new ScriptedOcrTranslation(parent);
        g_last = ocr;
        return ocr;
    });
}

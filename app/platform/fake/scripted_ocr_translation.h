#pragma once
// An OcrTranslation for tests: records each request and answers only when the test says.

#include "platform/ocr_translation.h"

#include <QList>

class ScriptedOcrTranslation : public OcrTranslation {
    Q_OBJECT
public:
    struct Request {
        QByteArray jpeg;
        quint64 tag;
    };
    using OcrTranslation::OcrTranslation;
    bool translate(const QByteArray &jpeg, quint64 tag) override;
    QList<Request> requests() const { return m_requests; }
    // Answers request `index` with this image.
    void answer(int index, const QImage &image);

    // The last one made by the factory that installScriptedOcrTranslation installs.
    static ScriptedOcrTranslation *last();

private:
    QList<Request> m_requests;
};

// Makes every OcrTranslation a ScriptedOcrTranslation (until the factory is reset).
void installScriptedOcrTranslation();

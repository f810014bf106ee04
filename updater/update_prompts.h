#pragma once
// Everything of the updater that waits for the user or ends the program goes through this
// seam, so tests can answer the boxes; the program uses QMessageBox and the event loop.

#include <QString>

class QDialog;

class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;
    // A notice box with one "知道啦" button; accepted by itself after autoAcceptMs when > 0.
    virtual void notice(const QString &text, int autoAcceptMs = 0) = 0;
    // The offer box: true for "去更新", false for "不更新" (or the box closed).
    virtual bool offer(const QString &text) = 0;
    // "确定要取消软件更新吗？": true for Yes.
    virtual bool confirmCancel() = 0;
    // Runs the download dialog (modally in the program).
    virtual void runDialog(QDialog &dialog) = 0;
    // Ends the program with the exit code once control is back in the event loop.
    virtual void quit(int code) = 0;
};

class MessageBoxPrompts : public UpdatePrompts {
public:
    void notice(const QString &text, int autoAcceptMs = 0) override;
    bool offer(const QString &text) override;
    bool confirmCancel() override;
    void runDialog(QDialog &dialog) override;
    void quit(int code) override;

private:
    // A modal loop started after exit() would never return: once quitting, nothing more is shown.
    bool m_quitting = false;
};

// Texts the updater shows.
namespace UpdaterText {
extern const QString title;             // "软件更新"
extern const QString manifestFailed;    // "软件更新失败，请重试一下哦"
extern const QString downloadFailed;    // "软件更新失败，请检查网络"
extern const QString refused;           // an update listing an address that would install outside its place
extern const QString cancelled;         // "软件更新失败，请重新再试"
extern const QString installFailed;     // an installation that could not complete
extern const QString nothingToDo;       // "暂无更新任务啦"
extern const QString succeeded;         // "软件更新成功，您可以重新打开啦"
} // namespace UpdaterText

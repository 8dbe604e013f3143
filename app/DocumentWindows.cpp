/*
 * Shows the read-me and the rule file in windows of the program's own. Each is a self-deleting
 * dialog with a fixed-pitch, unwrapped text area, a status label and a Close button, all built by
 * one helper. The read-me is read-only. The rule file keeps its bytes as read in a RuleFileText
 * that lives as long as the dialog. Save turns the edited text back into bytes through it, writes
 * them with QSaveFile, and checks the saved rules for the status label.
 */
#include "app/DocumentWindows.h"

#include "app/WindowLook.h"
#include "filter/RuleFile.h"
#include "filter/RuleFileText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Plain pointers into one dialog, which owns the widgets; the struct is copied by value into the
// Save handler.
struct DocumentWindow
{
    QDialog *dialog;
    QPlainTextEdit *text;
    QLabel *state;
    QDialogButtonBox *buttons;
};

DocumentWindow openWindow(QWidget *parent, const QString &objectName, const QString &title)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("documentText"));
    text->setFont(fixedBoldFont());
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *state = new QLabel(dialog);
    state->setObjectName(QStringLiteral("documentState"));
    state->setWordWrap(true);
    state->setTextFormat(Qt::PlainText);
    state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    layout->addWidget(state);
    layout->addWidget(buttons);
    const QFontMetrics metrics(text->font());
    // About 82 characters wide and 30 lines high in the text's font, plus room for the frame,
    // label and buttons.
    dialog->resize(metrics.horizontalAdvance(QLatin1Char('x')) * 82 + 40, metrics.height() * 30 + 90);
    return {dialog, text, state, buttons};
}

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

void showReadme(QWidget *parent, const QString &path)
{
    const DocumentWindow w = openWindow(parent, QStringLiteral("ReadmeWindow"), QStringLiteral("Purgelet read-me"));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        w.text->setPlainText(QString::fromUtf8(file.readAll()));
    w.text->setReadOnly(true);
    // An unreadable read-me leaves the text empty, and the status names the path and the error.
    w.state->setText(file.isOpen() ? shown(path) : QStringLiteral("%1 could not be read: %2").arg(shown(path), file.errorString()));
    w.dialog->show();
}

void editRuleFile(QWidget *parent, const QString &path)
{
    const DocumentWindow w = openWindow(parent, QStringLiteral("RuleFileEditor"), QStringLiteral("Rule file - Purgelet"));
    QFile file(path);
    // On a failed read the text starts empty and Save stays disabled, so the unread file cannot be
    // overwritten with nothing.
    const bool read = file.open(QIODevice::ReadOnly);
    // What was read is what saving compares with, so that unchanged lines keep their bytes.
    auto *original = new RuleFileText(RuleFileText::fromBytes(read ? file.readAll() : QByteArray()));
    // Freed with the dialog, which deletes itself on close.
    QObject::connect(w.dialog, &QObject::destroyed, [original] { delete original; });
    w.text->setPlainText(original->text());
    const QString name = QFileInfo(path).fileName();
    const auto describe = [name, path](const QByteArray &bytes) {
        const QStringList notes = ruleNoticeLines(readRuleBlock(bytes), path);
        return notes.isEmpty() ? QStringLiteral("%1: the rules are in order.").arg(name) : notes.join(u'\n');
    };
    w.state->setText(read ? describe(original->bytesFor(original->text())) + QStringLiteral("\n") + shown(path)
                          : QStringLiteral("%1 could not be read: %2").arg(shown(path), file.errorString()));
    QPushButton *save = w.buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::ApplyRole);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setEnabled(read);
    QObject::connect(save, &QPushButton::clicked, w.dialog, [w, path, original, describe] {
        const QByteArray bytes = original->bytesFor(w.text->toPlainText());
        QSaveFile out(path);
        // A short write or any other failure discards the temporary file and leaves the rule file
        // untouched, as the status says.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            w.state->setText(QStringLiteral("Not saved: %1 (%2). The file is as it was.").arg(out.errorString(), shown(path)));
            return;
        }
        *original = RuleFileText::fromBytes(bytes);
        w.state->setText(QStringLiteral("Saved. ") + describe(bytes));
    });
    w.dialog->show();
}

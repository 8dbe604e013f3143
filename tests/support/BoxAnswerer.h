#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Answers every modal message box that opens with OK and records it. The
// question before Delete Now is answered with Delete and recorded apart.
class BoxAnswerer
{
public:
    struct Box { QString title; QString text; bool noIcon; bool okOnly; };
    BoxAnswerer();
    ~BoxAnswerer();
    QList<Box> boxes() const;
    QList<Box> deletionQuestions() const;
    // The button that answers a certificate question.
    const char *certificateButton = "cancelButton";
    // The button that answers the question before Delete Now, and whether
    // "Do not ask again" is ticked first.
    const char *deletionButton = "deleteButton";
    bool dontAskAgain = false;
    // What a question for an account's password is answered with (Cancel
    // when nothing), and the accounts asked for.
    std::optional<QString> password;
    QStringList passwordsAskedFor() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

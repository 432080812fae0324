#pragma once
// Answers the wizard's boxes and dialogs from a script and records what it was
// asked, so that no test waits on a modal loop.
#include "ui/UiServices.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::test {

class TScriptedServices final : public TUiServices {
public:
    // What the boxes showed, in order.
    QStringList Errors;
    QStringList Confirmations;
    QStringList InputTitles;
    QStringList Opened;
    QStringList Played;

    // Answers, taken front first; a box without a queued answer says No / Cancel.
    std::deque<bool> ConfirmAnswers;
    std::deque<std::optional<QString>> InputAnswers; // nullopt: Cancel
    std::deque<QString> FolderAnswers;
    std::deque<QStringList> FileAnswers;
    // Acts on a dialog instead of a person; returns whether it closed with OK.
    std::function<bool(QDialog&)> DialogAnswer;
    // Called as each box appears (e.g. to look at the window behind it).
    std::function<void()> OnBox;

    void ErrorBox(QWidget*, const QString& text) override
    {
        Errors << text;
        if (OnBox) OnBox();
    }
    bool ConfirmBox(QWidget*, const QString& text) override
    {
        Confirmations << text;
        if (OnBox) OnBox();
        if (ConfirmAnswers.empty()) return false;
        const bool answer = ConfirmAnswers.front();
        ConfirmAnswers.pop_front();
        return answer;
    }
    bool InputBox(QWidget*, const QString& title, const QString&, QString& text) override
    {
        InputTitles << title;
        if (InputAnswers.empty()) return false;
        const std::optional<QString> answer = InputAnswers.front();
        InputAnswers.pop_front();
        if (!answer) return false;
        text = *answer;
        return true;
    }
    QString BrowseFolder(QWidget*, const QString&, const QString&) override
    {
        if (FolderAnswers.empty()) return {};
        const QString answer = FolderAnswers.front();
        FolderAnswers.pop_front();
        return answer;
    }
    QStringList OpenFiles(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        if (FileAnswers.empty()) return {};
        const QStringList answer = FileAnswers.front();
        FileAnswers.pop_front();
        return answer;
    }
    // Answers of the save chooser, front first; none: Cancel.
    std::deque<QString> SaveAnswers;
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&) override
    {
        if (SaveAnswers.empty()) return {};
        const QString answer = SaveAnswers.front();
        SaveAnswers.pop_front();
        return answer;
    }
    bool RunDialog(QDialog& dialog) override { return DialogAnswer ? DialogAnswer(dialog) : false; }
    void OpenLocation(const QString& location) override { Opened << location; }
    void PlaySound(const QString& file) override { Played << file; }
};

} // namespace velmora::test

/*
 * Keeps the status rows of a run and shows them: log lines go to the out stream and progress to
 * the err stream. Progress is either one bar line redrawn in place or, without a bar, one line per
 * change of a folder's status. barShown_ records whether a bar line is on screen, so that log
 * lines and FinishProgress know to erase it first; the destructor calls FinishProgress.
 */
#include "cli/TerminalWindow.h"

#include "support/Utf8Text.h"

#include <algorithm>

namespace velmora {

TTerminalWindow::TTerminalWindow(std::FILE* out, std::FILE* err, bool progressBar)
    : out_(out), err_(err), bar_(progressBar)
{
}

TTerminalWindow::~TTerminalWindow() { FinishProgress(); }

// Folder names and log lines carry text from the store and its messages; what goes
// to the terminal is escaped so that none of it acts on the terminal.
void TTerminalWindow::AddFolderRow(const std::string& name)
{
    rows_.push_back({EscapeControlChars(name)});
}

void TTerminalWindow::PostLogLine(const std::string& text)
{
    // The bar lives on standard error; when both go to the same terminal the log
    // line must not be glued onto it.
    if (barShown_) {
        // A carriage return and erase-line clear the bar; it is redrawn after the log line, so it
        // stays the last line.
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
    }
    std::fputs(EscapeControlChars(text).c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
    if (barShown_) DrawBar();
}

void TTerminalWindow::PostStatusLine(const std::string& text)
{
    // The status text shows in the bar only while no valid row is current.
    status_ = EscapeControlChars(text);
    if (bar_) DrawBar();
}

void TTerminalWindow::SetProgressMax(int maximum)
{
    // Kept at 1 or more, since DrawBar divides by it.
    progressMax_ = maximum > 0 ? maximum : 1;
    progressPos_ = 0;
    if (bar_) DrawBar();
}

void TTerminalWindow::SetProgressPosition(int position)
{
    progressPos_ = position;
    if (bar_) DrawBar();
}

void TTerminalWindow::ShowFolderRow(int row)
{
    if (!ValidRow(row)) return;
    current_ = row;
    if (bar_) DrawBar();
}

void TTerminalWindow::UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status)
{
    if (!ValidRow(row)) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    const bool changed = r.status != status;
    r.total = total;
    r.read = read;
    r.saved = saved;
    r.status = status;
    // Without a bar only a change of status prints a line, so count updates do not fill a piped
    // log.
    if (bar_) DrawBar();
    else if (changed) ReportRowState(row);
}

void TTerminalWindow::SetFolderRowState(int row, TFolderStatus status)
{
    if (!ValidRow(row)) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    const bool changed = r.status != status;
    r.status = status;
    if (bar_) DrawBar();
    else if (changed) ReportRowState(row);
}

void TTerminalWindow::SetFolderRowSkipped(int row, int skipped)
{
    if (!ValidRow(row)) return;
    // A skip count prints no line of its own; ReportRowState shows it with the next change of
    // status.
    rows_[static_cast<std::size_t>(row)].skipped = skipped;
    if (bar_) DrawBar();
}

int TTerminalWindow::ReadTotal() const
{
    int total = 0;
    for (const Row& r : rows_) total += r.read;
    return total;
}

int TTerminalWindow::SavedTotal() const
{
    int total = 0;
    for (const Row& r : rows_) total += r.saved;
    return total;
}

void TTerminalWindow::ReportRowState(int row)
{
    const Row& r = rows_[static_cast<std::size_t>(row)];
    std::fprintf(err_, "%s: %s, %d of %d messages, %d files saved", r.name.c_str(),
                 FolderStatusText(r.status).c_str(), r.read, r.total, r.saved);
    // Only runs that skip say so, so other runs' lines stay as they were.
    if (r.skipped > 0) std::fprintf(err_, ", %d skipped as already extracted", r.skipped);
    std::fputc('\n', err_);
    std::fflush(err_);
}

void TTerminalWindow::DrawBar()
{
    constexpr int width = 24;
    // Clamping keeps the fill between 0 and width when the position is past the maximum or below
    // 0, and the long long product cannot overflow. Example: position 5 of 20 gives 5 * 24 / 20 =
    // 6 '#' and 18 '-'.
    const int pos = std::clamp(progressPos_, 0, progressMax_);
    const int filled = static_cast<int>(static_cast<long long>(pos) * width / progressMax_);
    std::string line = "\r\033[K[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), '-');
    line += "] ";
    if (ValidRow(current_)) {
        const Row& r = rows_[static_cast<std::size_t>(current_)];
        // The saved count is over every row, while the message counts are the current folder's
        // only.
        line += r.name + "  " + std::to_string(r.read) + "/" + std::to_string(r.total) +
                " msgs  " + std::to_string(SavedTotal()) + " saved";
        if (r.skipped > 0) line += "  " + std::to_string(r.skipped) + " skipped";
    } else {
        line += status_;
    }
    // Capped at 160 bytes, the control sequence included.
    if (line.size() > 160) line.resize(160);
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    barShown_ = true;
}

void TTerminalWindow::FinishProgress()
{
    // Only a drawn bar is erased; clearing barShown_ stops PostLogLine from erasing it again.
    if (!barShown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    barShown_ = false;
}

} // namespace velmora

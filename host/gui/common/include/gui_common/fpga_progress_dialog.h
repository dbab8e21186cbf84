// The modal progress dialog of an FPGA update and the update client's progress callback,
// which reaches the dialog only through queued calls (it runs on the worker thread).
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class FpgaProgressDialog final : public QDialog {
    Q_OBJECT

public:
    explicit FpgaProgressDialog(QWidget* parent = nullptr);

    QLabel* infoLabel() const { return m_infoLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }

    // Escape does not close it: the update's end does, after its box (an early close would
    // leave the GUI waiting for the worker with nothing shown).
    void reject() override {}

public slots:
    // Held within the bar's range.
    void setProgress(int value);
    void setInfoText(const QString& text);

private:
    QLabel* m_infoLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

// FpgaUpdater's callback with the dialog as `user`: phase 0 transfer, 1 burn (programming up
// to 50 %, then verifying), 3 done.
void fpgaProgressThunk(int, int phase, int percent, void* user);

// The "Archive properties" dialog: the open archive's path and six rows of
// figures, filled by the caller from the listing after a read.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TDlgArcProp : public QDialog {
    Q_OBJECT
public:
    struct TFacts {
        QString Path, Type;
        bool Encrypted = false;
        std::uint64_t Unpacked = 0, Packed = 0;
        std::int64_t Files = 0;
        int Ratio = 0;
    };

    explicit TDlgArcProp(QWidget *parent = nullptr);
    ~TDlgArcProp() override;

    void SetFacts(const TFacts &facts);
    // The value shown in the row of `row` (0 "Type:" ... 5 "Total ratio:").
    QString Value(int row) const;
    QString PathText() const;

    void Recaption();

private:
    static constexpr int kRows = 6;
    QLabel *lblPath_;
    QLabel *captions_[kRows], *values_[kRows];
    QPushButton *btnOK_;
    TFacts facts_;
    int languageId_ = -1;
};

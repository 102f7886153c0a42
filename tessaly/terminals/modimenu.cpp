/*
 * Edits the name and price of one menu item in a fixed-size dialog. The item is copied into item_
 * when the dialog is built, and each showing copies its name and price into the edits. Save checks
 * the price text, then the name, stores the item, updates item_ and accepts, which tells the menu
 * tab to reread. F10 and F8 press the two buttons.
 */
#include "terminals/modimenu.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/gbktext.h"
#include "terminals/gbkedit.h"
#include "terminals/settingtables.h"
#include "ui/formhelpers.h"

FormSlot<TFRMmodimenu> FRMmodimenu;

namespace {
constexpr std::int64_t kHighestPriceFen = 9999999;  // 99999.99 yuan
constexpr int kMenuNameBytes = 20;               // the name field of a menu entry

void Refuse(QLineEdit* edit, const QString& text, const QString& caption = QStringLiteral("提示"))
{
    edit->setFocus();
    ShowWarning(text, caption);
}
}  // namespace

TFRMmodimenu::TFRMmodimenu(QWidget* owner, const MenuItem& item)
    : QDialog(owner)
    , edtmenuname(new QLineEdit(this))
    , edtmenuprice(new QLineEdit(this))
    , btnsave(NewButton(this, "btnsave", QStringLiteral("保存(F10)")))
    , btnclose(NewButton(this, "btnclose", QStringLiteral("退出(F8)")))
    , item_(item)
{
    setObjectName(QStringLiteral("FRMmodimenu"));
    setWindowTitle(QStringLiteral("菜单修改"));
    edtmenuname->setObjectName(QStringLiteral("edtmenuname"));
    // The 20-character limit alone would admit 20 Chinese characters, which are 40 GBK bytes; the
    // byte limit keeps the name within the 20-byte field.
    edtmenuname->setMaxLength(20);
    LimitToColumn(edtmenuname, QStringLiteral("menu"), QStringLiteral("menuNAME"));
    LimitGbkBytes(edtmenuname, kMenuNameBytes);
    edtmenuprice->setObjectName(QStringLiteral("edtmenuprice"));
    // Eight characters fit the highest price, "99999.99".
    edtmenuprice->setMaxLength(8);
    // Digits and one point with at most two digits behind it.
    edtmenuprice->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*(\\.[0-9]{0,2})?")), edtmenuprice));

    auto* title = new QLabel(QStringLiteral("菜 单 修 改"), this);
    title->setAlignment(Qt::AlignCenter);
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("菜单名称"), this), 0, 0);
    fields->addWidget(edtmenuname, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("新    价"), this), 1, 0);
    fields->addWidget(edtmenuprice, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("/元"), this), 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnsave);
    buttons->addWidget(btnclose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    BindKey(this, Qt::Key_F10, btnsave);
    BindKey(this, Qt::Key_F8, btnclose);
    connect(btnsave, &QPushButton::clicked, this, [this] { ShowingDbErrors([this] { btnsaveClick(); }); });
    connect(btnclose, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
    ReleaseOnClose(this, FRMmodimenu, OnClose::EmptySlot);
}

void TFRMmodimenu::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TFRMmodimenu::FormShow()
{
    edtmenuname->setText(item_.name.trimmed());
    edtmenuprice->setText(item_.price.ToText());
    edtmenuprice->setFocus();
}

void TFRMmodimenu::btnsaveClick()
{
    const QString priceText = edtmenuprice->text().trimmed();
    if (priceText.isEmpty()) return Refuse(edtmenuprice, QStringLiteral("菜价不能为空！"));
    const std::optional<Money> price = Money::Parse(priceText);
    // The price must parse as Money, must not be negative, and must convert to fen. For example,
    // "100000" is 10000000 fen, which is above 9999999 and is refused below.
    if (!price || *price < Money() || !AmountTextToFen(priceText))
        return Refuse(edtmenuprice, QStringLiteral("菜单金额格式错误，最小单位为分！"));
    if (*AmountTextToFen(priceText) > kHighestPriceFen)
        return Refuse(edtmenuprice, QStringLiteral("菜单金额最高为￥99999.99元！"), QStringLiteral("警告"));
    const QString name = edtmenuname->text().trimmed();
    // A name that GbkBytes rejects is refused before anything is stored.
    if (!GbkBytes(name)) return Refuse(edtmenuname, QStringLiteral("菜单名称") + QString::fromUtf8(kUnshowableRefusal));
    // A DbError thrown here reaches ShowingDbErrors before item_ changes or the dialog accepts, so
    // the dialog stays open with the operator's text.
    SaveMenuItem(item_.number, name, *price);
    item_.name = name;
    item_.price = *price;
    ShowInfo(QStringLiteral("修改完毕！"), QStringLiteral("信息"));
    accept();
}

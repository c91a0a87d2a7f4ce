/*
 * Builds a fixed-size font dialog from a table of control positions, lets the user pick a face, a
 * size and a colour from three lists, and paints sample text in that choice. The caller stores the
 * starting choice first; initialisation then fills the lists and selects the matching rows. List
 * and button signals go out as command notifications, and OnMessage turns them into closing the
 * dialog or copying the selected rows into the choice members. Those members are the shared state:
 * painting reads them, and the caller finds the result there.
 */
#include "chat/DlgFont.h"

#include "chat/DialogUnits.h"
#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "core/DebugTrace.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace DLG_UI {

namespace {

// The template's size in dialog units (DialogUnits.h). The window adds the standard
// caption (23) and frame (8 a side) that a template's size leaves out.
constexpr int kTemplateWidth = 257;  // dialog units
constexpr int kTemplateHeight = 143; // dialog units
// Both sides: 2 x 8 = 16. The height below is the caption plus both edges: 23 + 2 x 8 = 39.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 39;
// The skinned frame.
constexpr int kBorderWidth = 8;
constexpr int kCaptionHeight = 25;
// The template's caption, which stays the window title.
constexpr char kTemplateCaption[] = "Font";
// The preview: the text centred in (0, 150, client width, 100); a selection
// change repaints (5, 150)-(client width - 20, 250).
constexpr int kPreviewTop = 150;
constexpr int kPreviewHeight = 100;
constexpr int kBandLeft = 5;
constexpr int kBandRightLess = 20;
// Sizes beyond these are not drawn as given: a size from a damaged settings
// file must not make the preview draw a giant font.
constexpr int kMinPreviewPoints = 1;
constexpr int kMaxPreviewPoints = 512;
// The platform's list-box notification for a selection change.
constexpr WORD LBN_SELCHANGE = 1;

// CreateControls dereferences the widget it finds for each id here, so an entry needs a widget
// with that object name created first.
constexpr CTemplateControl kControls[] = {
    {CDlgFont::IDC_STATIC_FONT, 11, 6, 22, 8},        {CDlgFont::IDC_STATIC_SIZE, 98, 6, 22, 8},
    {CDlgFont::IDC_STATIC_COLOR, 144, 6, 22, 8},      {CDlgFont::IDC_LIST_FONT, 9, 18, 79, 77},
    {CDlgFont::IDC_LIST_SIZE, 96, 18, 39, 77},        {CDlgFont::IDC_LIST_COLOR, 142, 18, 57, 77},
    {CDlgFont::IDC_STATIC_PREVIEW, 10, 101, 242, 36}, {CDlgFont::IDC_BUTTON_OK, 205, 18, 45, 16},
    {CDlgFont::IDC_BUTTON_CANCEL, 205, 38, 45, 16},
};

// Texts the template gives its controls, and the language keys that replace them.
struct CControlText
{
    int id;
    const char *templateText;
    const char *key;
};

constexpr CControlText kTexts[] = {
    {CDlgFont::IDC_STATIC_FONT, "Font", "FONT"},    {CDlgFont::IDC_STATIC_SIZE, "Size", "SIZE"},
    {CDlgFont::IDC_STATIC_COLOR, "Color", "COLOR"}, {CDlgFont::IDC_STATIC_PREVIEW, "Preview", "PREVIEW"},
    {CDlgFont::IDC_BUTTON_OK, "Ok", "SAVE"},        {CDlgFont::IDC_BUTTON_CANCEL, "Cancle", "TXT_CANCLE"},
};

constexpr char kVerticalMark = '@';
// The template's controls use an 8-point face.
constexpr int kControlPoints = 8;

// The decimal id serves as the object name, in both directions: 1055 becomes "1055" for GetDlgItem
// to search, and the signal handlers turn the name back into 1055.
QString IdName(int id)
{
    return QString::number(id);
}

// Picks the setter by the widget's real type; a null pointer or another type matches no cast and
// is left alone.
void SetControlText(QWidget *control, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(control))
        group->setTitle(text);
    else if (auto *button = qobject_cast<QPushButton *>(control))
        button->setText(text);
}

// The selected entry of a single-selection list; -1 when none is selected.
int SelectedRow(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void SelectRow(QListWidget *list, int row)
{
    if (row < 0)
        return;
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
}

} // namespace

const QString CDlgFont::kPreviewText = QStringLiteral("AaBbYyZz123");

// The base class is built first, so ClientArea() can already parent the widgets. The colour list
// is a member rather than a heap object: it is destroyed before the base part and leaves its
// parent's child list by itself.
CDlgFont::CDlgFont(QWidget *pParent)
    : CQevDialog(IDD, pParent), m_pFontList(new QListWidget(ClientArea())), m_pSizeList(new QListWidget(ClientArea())),
      m_lstColor(ClientArea()), m_pOk(new QPushButton(ClientArea())), m_pCancel(new QPushButton(ClientArea()))
{
    setFixedSize(UnitsToX(kTemplateWidth) + kFrameWidth, UnitsToY(kTemplateHeight) + kFrameHeight);
    setWindowTitle(QLatin1String(kTemplateCaption));
    CreateControls();
}

CDlgFont::~CDlgFont() = default;

void CDlgFont::CreateControls()
{
    QFont controlFont(COM_CONTROL::GetControlFontFace());
    controlFont.setPointSize(kControlPoints);
    ClientArea()->setFont(controlFont);
    // Sorting places each added face by name, so a face's row must be looked up. The other two
    // lists stay in table order, which their index lookups depend on.
    m_pFontList->setSortingEnabled(true);
    m_pFontList->setObjectName(IdName(IDC_LIST_FONT));
    m_pSizeList->setObjectName(IdName(IDC_LIST_SIZE));
    m_lstColor.setObjectName(IdName(IDC_LIST_COLOR));
    m_pOk->setObjectName(IdName(IDC_BUTTON_OK));
    m_pCancel->setObjectName(IdName(IDC_BUTTON_CANCEL));
    for (int id : {int(IDC_STATIC_FONT), int(IDC_STATIC_SIZE), int(IDC_STATIC_COLOR)}) {
        auto *label = new QLabel(ClientArea());
        label->setObjectName(IdName(id));
    }
    auto *group = new QGroupBox(ClientArea());
    group->setObjectName(IdName(IDC_STATIC_PREVIEW));
    group->lower(); // the lists and buttons stay clickable above the frame

    for (const CTemplateControl &c : kControls)
        GetDlgItem(c.id)->setGeometry(TemplateRect(c));
    for (const CControlText &t : kTexts)
        SetControlText(GetDlgItem(t.id), QLatin1String(t.templateText));

    for (QListWidget *list : {m_pFontList, m_pSizeList, static_cast<QListWidget *>(&m_lstColor)}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(list, &QListWidget::itemSelectionChanged, this,
                [this, list] { COM_CONTROL::NotifyParentCommand(list, list->objectName().toInt(), LBN_SELCHANGE); });
    }
    for (QPushButton *button : {m_pOk, m_pCancel}) {
        button->setAutoDefault(false); // Enter is the dialog's, as without a default button
        connect(button, &QPushButton::clicked, this, [button] {
            COM_CONTROL::NotifyParentCommand(button, button->objectName().toInt(), COM_CONTROL::BN_CLICKED);
        });
    }
}

// Only stores the values. Call it before OnInitDialog, which selects the matching rows; a later
// call changes what is painted but not the selection.
void CDlgFont::SetFontInfo(const QString &face, int size, BYTE red, BYTE green, BYTE blue)
{
    m_strFace = face;
    m_nSize = size;
    m_byRed = red;
    m_byGreen = green;
    m_byBlue = blue;
}

const QStringList &CDlgFont::SizeTexts()
{
    // A position here is also a list row. The texts must stay plain decimal numbers, because they
    // are matched against QString::number and read back with toInt.
    static const QStringList sizes = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28"};
    return sizes;
}

const std::vector<CDlgFont::COLORITEM> &CDlgFont::ColorTable()
{
    // SelectCurrent compares all three components exactly, so altering a value here leaves a
    // choice stored with the old value without a selected row.
    static const std::vector<COLORITEM> table = {
        {"COLOR_BLACK", 0, 0, 0},       {"COLOR_MAROON", 127, 0, 0},   {"COLOR_GREEN", 0, 128, 0},
        {"COLOR_OLIVE", 128, 128, 0},   {"COLOR_DARKBLUE", 0, 0, 128}, {"COLOR_PURPLE", 128, 0, 128},
        {"COLOR_SKYBLUE", 0, 128, 128}, {"COLOR_GRAY", 128, 128, 128}, {"COLOR_SILVER", 192, 192, 192},
        {"COLOR_RED", 255, 0, 0},       {"COLOR_LIME", 0, 255, 0},     {"COLOR_YELLOW", 255, 255, 0},
        {"COLOR_BLUE", 0, 0, 255},      {"COLOR_CLARET", 255, 0, 255}, {"COLOR_SEEGRASS", 0, 255, 255},
    };
    return table;
}

// --- initialisation

BOOL CDlgFont::OnInitDialog()
{
    InitCloseOnlyFrame(kBorderWidth, kCaptionHeight, DLG_UI::kBoxBorderColour);
    // The three fills must precede SelectCurrent, which searches the lists and m_colorItems for
    // the choice.
    FillSizes();
    FillColors();
    FillFaces();
    SelectCurrent();
    SetTexts();
    return TRUE;
}

void CDlgFont::FillSizes()
{
    // Blocked signals keep the refill from reaching OnSelChange, which could overwrite the choice
    // members with whatever is selected at that moment.
    const QSignalBlocker quiet(m_pSizeList);
    m_pSizeList->clear();
    m_pSizeList->addItems(SizeTexts());
}

void CDlgFont::FillColors()
{
    const QSignalBlocker quiet(&m_lstColor);
    m_lstColor.clear();
    m_colorItems.clear();
    // The list and m_colorItems grow in step, because OnSelChange uses the list row as an index
    // into the vector.
    for (const COLORITEM &entry : ColorTable()) {
        COLORITEM item = entry;
        item.name = COM_CONTROL::GetControlLangText(entry.name);
        m_lstColor.AddColor(item.name, QColor(item.red, item.green, item.blue));
        m_colorItems.push_back(item);
    }
}

void CDlgFont::FillFaces()
{
    const QSignalBlocker quiet(m_pFontList);
    m_pFontList->clear();
    const QString script = QFontDatabase::writingSystemName(QFontDatabase::Latin);
    for (const QString &family : QFontDatabase::families(QFontDatabase::Latin))
        EnumFontFamExProc(family, script, QFontDatabase::styles(family).value(0));
}

void CDlgFont::EnumFontFamExProc(const QString &fullName, const QString &script, const QString &style)
{
    DebugTrace(QStringLiteral(" name:") + fullName + QStringLiteral(" sc:") + script + QStringLiteral(" lang:")
               + style);
    if (fullName.contains(QLatin1Char(kVerticalMark)))
        return;
    // QSignalBlocker restores the state it found, so within FillFaces the signals stay blocked
    // after this one ends.
    const QSignalBlocker quiet(m_pFontList);
    m_pFontList->addItem(fullName);
}

// The entries equal to the current choice; a list without one keeps no selection.
void CDlgFont::SelectCurrent()
{
    const QSignalBlocker quietFaces(m_pFontList);
    const QSignalBlocker quietSizes(m_pSizeList);
    const QSignalBlocker quietColours(&m_lstColor);
    // Old selections go first, so a list without a match really ends with none selected.
    for (QListWidget *list : {m_pFontList, m_pSizeList, static_cast<QListWidget *>(&m_lstColor)}) {
        list->clearSelection();
        list->setCurrentRow(-1);
    }
    if (!m_strFace.isEmpty()) {
        // This match ignores case: "arial" finds "Arial".
        const QList<QListWidgetItem *> faces = m_pFontList->findItems(m_strFace, Qt::MatchFixedString);
        if (!faces.isEmpty())
            SelectRow(m_pFontList, m_pFontList->row(faces.first()));
    }
    // Size 12 is at index 4 and selects row 4; 13 is not offered, gives -1 and selects nothing.
    SelectRow(m_pSizeList, int(SizeTexts().indexOf(QString::number(m_nSize))));
    for (size_t row = 0; row < m_colorItems.size(); ++row) {
        const COLORITEM &item = m_colorItems[row];
        // The default 255, 255, 255 equals no table entry, so it leaves the colour list without a
        // selection.
        if (item.red == m_byRed && item.green == m_byGreen && item.blue == m_byBlue) {
            SelectRow(&m_lstColor, int(row));
            break;
        }
    }
}

void CDlgFont::SetTexts()
{
    for (const CControlText &t : kTexts)
        SetControlText(GetDlgItem(t.id), COM_CONTROL::GetControlLangText(QLatin1String(t.key)));
}

QWidget *CDlgFont::GetDlgItem(int nID) const
{
    return ClientArea()->findChild<QWidget *>(IdName(nID), Qt::FindDirectChildrenOnly);
}

// --- commands

LRESULT CDlgFont::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != COM_CONTROL::WM_COMMAND)
        return CQevDialog::OnMessage(msg, wParam, lParam);
    const int id = COM_CONTROL::LOWORD(wParam);
    const WORD code = COM_CONTROL::HIWORD(wParam);
    // Cancel does not put the old values back: OnSelChange has already written to the members, so
    // the caller must go by the result code.
    if (id == IDC_BUTTON_OK && code == COM_CONTROL::BN_CLICKED)
        done(IDOK);
    else if (id == IDC_BUTTON_CANCEL && code == COM_CONTROL::BN_CLICKED)
        done(IDCANCEL);
    else if ((id == IDC_LIST_FONT || id == IDC_LIST_SIZE || id == IDC_LIST_COLOR) && code == LBN_SELCHANGE)
        OnSelChange();
    return 0;
}

// Stops at the first list without a selection, so the values after it and
// the preview stay as they were.
void CDlgFont::OnSelChange()
{
    const int face = SelectedRow(m_pFontList);
    if (face < 0)
        return;
    // Stored before the size is checked, so with no size selected the new face is kept though no
    // repaint is asked for.
    m_strFace = m_pFontList->item(face)->text();
    const int size = SelectedRow(m_pSizeList);
    if (size < 0)
        return;
    m_nSize = m_pSizeList->item(size)->text().toInt();
    const int colour = SelectedRow(&m_lstColor);
    if (colour < 0)
        return;
    const COLORITEM &item = m_colorItems[size_t(colour)];
    m_byRed = BYTE(item.red & 0xFF);
    m_byGreen = BYTE(item.green & 0xFF);
    m_byBlue = BYTE(item.blue & 0xFF);
    ClientArea()->update(PreviewBand());
}

// --- preview

QRect CDlgFont::PreviewRect() const
{
    return QRect(0, kPreviewTop, ClientRect().width(), kPreviewHeight);
}

QRect CDlgFont::PreviewBand() const
{
    const QRect client = ClientRect();
    // This QRect constructor includes both corner points, hence the two - 1. With a client width
    // of 300 the band covers x 5 to 279 and y 150 to 249.
    return QRect(QPoint(kBandLeft, kPreviewTop),
                 QPoint(client.width() - kBandRightLess - 1, kPreviewTop + kPreviewHeight - 1));
}

void CDlgFont::OnPaint(QPainter &dc)
{
    dc.fillRect(ClientRect(), Qt::white);
    if (m_strFace.isEmpty() || m_nSize == 0)
        return;
    QFont font(m_strFace);
    font.setStyleHint(QFont::SansSerif); // an unknown face falls back to sans-serif
    // Qt rejects point sizes of zero or less, so -5 becomes 1; 1000 becomes 512.
    font.setPointSize(std::clamp(m_nSize, kMinPreviewPoints, kMaxPreviewPoints));
    // Font, pen and hint are put back by restore, so they do not leak into what the caller paints
    // next.
    dc.save();
    dc.setRenderHint(QPainter::TextAntialiasing);
    dc.setFont(font);
    dc.setPen(QColor(m_byRed, m_byGreen, m_byBlue));
    dc.drawText(PreviewRect(), Qt::AlignCenter | Qt::TextSingleLine, kPreviewText);
    dc.restore();
}

} // namespace DLG_UI

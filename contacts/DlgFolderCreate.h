// The small modal dialog that asks for one folder name: the favourites editor
// and the main panel create and rename folders with it, and the talk list
// renames rooms with it under another heading.
#pragma once

#include "controls/BmpButton.h"
#include "controls/StaticEx.h"
#include "platform/Message.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;

namespace DLG_UI {

class CDlgFolderCreate : public QDialog, public platform::MessageTarget
{
    Q_OBJECT
public:
    // Control ids, as the system numbers them.
    enum { IDC_HEADING = 1051, IDC_NAME = 1037, IDC_CREATE = 33146, IDC_CLOSE = 33172 };
    // What the close button ends the dialog with.
    static constexpr int ID_CLOSED = -1;

    // Runs the dialog as the caller wants it run (tests answer at once).
    using RunFn = std::function<int(CDlgFolderCreate &dialog)>;

    explicit CDlgFolderCreate(QWidget *parent = nullptr);

    // Runs the dialog modally (with run instead, when set) starting from the
    // name, and answers m_strName as the dialog left it.
    static QString AskName(QWidget *parent, const QString &name, const RunFn &run);

    // Label, edit box and buttons from the two members; called once before
    // the dialog first shows.
    void OnInitDialog();

    // Takes the edit box's text, trimmed, into m_strName and ends with IDOK.
    void OnCreate();

    QString m_strName;    // shown when the dialog opens, entered when it ends with IDOK
    QString m_strHeading; // replaces "FOLDERNAME" when not empty

    QLineEdit *GetNameEdit() const { return m_pEdit; }
    COM_CONTROL::CStaticEx *GetHeading() const { return m_pHeading; }
    COM_CONTROL::CBmpButton *GetCreateButton() const { return m_pCreate; }
    COM_CONTROL::CBmpButton *GetCloseButton() const { return m_pClose; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

public slots:
    // Escape and the platform's cancel end the dialog with IDCANCEL.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    COM_CONTROL::CStaticEx *m_pHeading = nullptr;
    QLineEdit *m_pEdit = nullptr;
    COM_CONTROL::CBmpButton *m_pCreate = nullptr;
    COM_CONTROL::CBmpButton *m_pClose = nullptr;
    bool m_bInitDone = false;
};

} // namespace DLG_UI

#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
struct Settings;

// The options dialog: every setting the user can change, on three tabs, and
// the buttons that start imports, backups, recovery and a full re-sync. It
// never writes the settings file and never acts itself: the main window
// loads it before each opening, copies it back when it is accepted, and
// turns the action signals into actions.
class ConfigDialog : public QDialog
{
    Q_OBJECT

public:
    enum Tab { OptionsTab = 0, SimplenoteTab = 1, StorageTab = 2 };

    // Questions and messages; the window hands in its own, so that tests
    // never wait on a message box.
    struct Prompts
    {
        std::function<bool(QWidget *parent, const QString &title, const QString &text)> question;
        std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
        // Returns the folder chosen, or an empty string.
        std::function<QString(QWidget *parent, const QString &title, const QString &start)>
            chooseDirectory;
    };

    ConfigDialog(bool trayAvailable, bool darkMode, QWidget *parent = nullptr);
    ~ConfigDialog() override;

    void setPrompts(const Prompts &prompts);
    // The folder a relative text folder is taken from, and how to call it.
    void setRelativeBase(const QString &folder, const QString &description);

    // Sets every control from the record (values typed and then cancelled
    // are forgotten), with the enabled states that depend on other controls.
    void loadSettings(const Settings &settings);
    // Copies every control into the record. The local-password pair goes
    // back as it was loaded.
    void storeSettings(Settings *settings) const;
    // Shows the given tab; the Simplenote tab puts the focus on the e-mail.
    void openAt(Tab tab);
    // While on, the "Synchronize" box follows the account fields: it is
    // ticked once both the e-mail and the password are filled in, until the
    // user sets it by hand. For the first-start set-up, where entering an
    // account means wanting it synchronized.
    void setSyncFollowsAccount(bool on);

    // Readers for the window.
    int hotKeyCode() const;
    int hotNewKeyCode() const;
    int hotSearchKeyCode() const;
    // The port as typed, or -1 when empty or not a number.
    int proxyPort() const;
    // The note separator typed for a single-file import.
    QString separator() const;

    // The stored virtual-key code of a key-list entry and back.
    static int keyCode(const QString &entry);
    static QString keyEntry(int code);

    QTabWidget *tabWidget() const { return tabs; }

signals:
    void resyncNotes();
    void importTxtFiles();
    void importOutlookCsvFile();
    void importToodledoCsvFile();
    void importSingleFile();
    void backupFile();
    void restoreFile();
    void recoverNote();

public slots:
    void buttonOkClicked();
    void buttonCancelClicked();
    void buttonBackupClicked();
    void buttonRestoreClicked();
    void buttonRecoverClicked();
    void buttonResyncAllClicked();
    void buttonImportTxtClicked();
    void buttonImportOutlookCsvClicked();
    void buttonImportToodledoCsvClicked();
    void editSeparatorChanged(const QString &text);
    void buttonImportClicked();
    void comboListFontChanged(const QString &family);
    void comboNoteFontChanged(const QString &family);
    void comboPrintFontChanged(const QString &family);
    void checkEnableSyncChanged(int state);
    void checkSysTrayChanged(int state);
    void checkHasHotKey(int state);
    void checkHasHotNewKey(int state);
    void checkHasHotSearchKey(int state);
    void radioStorageFileToggled(bool on);
    void buttonFileDirectoryClicked();

private:
    // One hot key's row of controls.
    struct HotKeyRow
    {
        QCheckBox *enabled = nullptr;
        QCheckBox *ctrl = nullptr;
        QCheckBox *shift = nullptr;
        QCheckBox *alt = nullptr;
        QCheckBox *win = nullptr;
        QComboBox *key = nullptr;

        bool hasModifier() const;
        bool sameAs(const HotKeyRow &other) const;
        void enable(bool on);
    };
    // One font's row: family, style and size lists.
    struct FontRow
    {
        QComboBox *family = nullptr;
        QComboBox *style = nullptr;
        QComboBox *size = nullptr;
        // What the row showed when loaded, and the stored values behind
        // it: a row left as it was shown stores them back unchanged (a
        // family this system lacks shows as the system's font, yet stays
        // the stored choice).
        QString shownFamily;
        QString shownStyle;
        QString shownSize;
        QString storedFamily;
        QString storedStyle;
        int storedSize = 0;
    };
    // How one setting travels between the record and its control(s).
    struct Binding
    {
        std::function<void(const Settings &)> load;
        std::function<void(Settings &)> store;
    };

    QWidget *buildOptionsTab();
    QWidget *buildSimplenoteTab();
    QWidget *buildStorageTab();
    void buildBindings();
    QCheckBox *check(const QString &text, const char *name);
    QRadioButton *radio(const QString &text, const char *name);
    QPushButton *actionButton(const QString &text, const char *name, void (ConfigDialog::*slot)());
    HotKeyRow hotKeyRow(const QString &text, const char *prefix);
    FontRow fontRow(const char *prefix);
    void refillStyles(FontRow &row, const QString &family);
    QString link(const QString &url, const QString &text) const;
    // Closes as cancelled, then lets the window act.
    void closeForAction(void (ConfigDialog::*signal)());
    bool fail(QWidget *control, const QString &message);
    QString directoryProblem() const;

    bool trayAvailable;
    bool darkMode;
    Prompts prompts;
    std::vector<Binding> bindings;
    QString relativeBase;
    QString loadedDirectory;
    bool localPasswordOn = false;
    QString localPassword;
    bool syncFollowsAccount = false;
    bool syncSetByHand = false;

    QTabWidget *tabs = nullptr;

    // Options tab.
    QRadioButton *sortTitle = nullptr;
    QRadioButton *sortDate = nullptr;
    QRadioButton *listLeft = nullptr;
    QRadioButton *listTop = nullptr;
    QCheckBox *autoIndent = nullptr;
    QCheckBox *markdown = nullptr;
    QCheckBox *noMarkdownTags = nullptr;
    QCheckBox *noDeleteQuestion = nullptr;
    QCheckBox *showDate = nullptr;
    QCheckBox *tagSupport = nullptr;
    QCheckBox *internalLink = nullptr;
    QCheckBox *textFormat = nullptr;
    QCheckBox *rightToLeft = nullptr;
    QCheckBox *sysTray = nullptr;
    QCheckBox *escMinimize = nullptr;
    QCheckBox *startMinimized = nullptr;
    QCheckBox *alwaysOnTop = nullptr;
    QCheckBox *bwTrayIcon = nullptr;
    QCheckBox *hideIcons = nullptr;
    QComboBox *themeChoice = nullptr;
    HotKeyRow hotKey;
    HotKeyRow hotNewKey;
    HotKeyRow hotSearchKey;
    FontRow listFont;
    FontRow noteFont;
    FontRow printFont;

    // Simplenote tab.
    QLineEdit *email = nullptr;
    QLineEdit *password = nullptr;
    QCheckBox *enableSync = nullptr;
    QComboBox *syncFrequency = nullptr;
    QCheckBox *useProxy = nullptr;
    QLineEdit *proxyServer = nullptr;
    QLineEdit *proxyPortEdit = nullptr;
    QLineEdit *proxyUser = nullptr;
    QLineEdit *proxyPassword = nullptr;

    // Storage tab.
    QRadioButton *storeDatabase = nullptr;
    QRadioButton *storeFiles = nullptr;
    QCheckBox *includeTitle = nullptr;
    QLabel *directoryCaption = nullptr;
    QLineEdit *directory = nullptr;
    QPushButton *directoryButton = nullptr;
    QComboBox *encoding = nullptr;
    QLineEdit *separatorEdit = nullptr;
    QPushButton *importButton = nullptr;
};

; The Windows setup program of the updater: a per-user install (no administrator rights: the
; boot loader and the controller are HID devices, for which Windows needs no driver), a
; Start-menu shortcut, an entry in the installed programs with its uninstaller.
;
; make_package.cmake passes the build's facts with -D: PRODUCT_NAME (says so when the build
; carries test firmware), VERSION (three numbers), PUBLISHER, PROGRAM (the staged .exe), ICON,
; OUTFILE, SETUP_WORDS (the include of this script's texts in the catalogue's languages, made
; by tools/words/setup_words.py) and SIGN_UNINSTALLER (the command that signs the uninstaller,
; when signing).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PROGRAM_FILE "quellpad-updater.exe"
!define UNINSTALLER_FILE "Uninstall.exe"
; One key for every build, test or not: installing one over the other replaces it.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quellpad Updater"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; Per user: %LOCALAPPDATA%\Programs is where Windows puts per-user programs.
InstallDir "$LOCALAPPDATA\Programs\Quellpad Updater"
; An installed copy is upgraded where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!ifdef SIGN_UNINSTALLER
!uninstfinalize '${SIGN_UNINSTALLER}'
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The pages speak the user's UI language when it is one of these (English otherwise): the
; catalogue's languages, as NSIS names them (tools/words/setup_words.py keeps the same list).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "Polish"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "SimpChinese"

; This script's own texts, in English here (the catalogue's msgids) and in the catalogue's
; languages from the include.
LangString RemovingInstalled ${LANG_ENGLISH} "Removing the installed version from $0"
LangString InstalledNotRemoved ${LANG_ENGLISH} "The installed Quellpad Updater could not be removed: is it still running?$\r$\nClose it, then click Retry."
LangString InstalledStays ${LANG_ENGLISH} "The installed version is still in place: nothing was changed."
LangString ProgramRunning ${LANG_ENGLISH} "Quellpad Updater is running.$\r$\nClose it, then click Retry."
LangString NothingRemoved ${LANG_ENGLISH} "Quellpad Updater is running: nothing was removed."
!include /CHARSET=UTF8 "${SETUP_WORDS}"

Section "Install"
  SetShellVarContext current

  ; An installed copy is removed first by its own uninstaller, so that nothing of it stays
  ; behind (a file or a shortcut that this version no longer has). _?= keeps it in place and
  ; makes ExecWait wait for it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" fresh
  IfFileExists "$0\${UNINSTALLER_FILE}" 0 fresh
  remove_installed:
  DetailPrint "$(RemovingInstalled)"
  ExecWait '"$0\${UNINSTALLER_FILE}" /S _?=$0' $1
  StrCmp $1 "0" removed_installed
  ; It refuses while the program runs (and removes nothing then).
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "$(InstalledNotRemoved)" \
    /SD IDCANCEL IDRETRY remove_installed
  SetErrorLevel 2
  Abort "$(InstalledStays)"
  removed_installed:
  Delete "$0\${UNINSTALLER_FILE}"
  fresh:

  SetOutPath "$INSTDIR"
  File "/oname=${PROGRAM_FILE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${PROGRAM_FILE}" "" \
                 "$INSTDIR\${PROGRAM_FILE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The running program cannot be deleted: then nothing is removed, so that the program,
  ; its shortcut and its entry stay together.
  retry:
  Delete "$INSTDIR\${PROGRAM_FILE}"
  IfFileExists "$INSTDIR\${PROGRAM_FILE}" 0 program_removed
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
    "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Abort "$(NothingRemoved)"
  program_removed:
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  ; Not /r: the folder may have been chosen by the user and hold their own files.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

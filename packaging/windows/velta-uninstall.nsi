; uninstall.exe of the VELTA console, built by scripts/windows package before the installer,
; which ships it. A program of its own rather than NSIS's uninstaller, which hands its work
; to a copy of itself and exits at once with 0: this one does the work itself, so a caller
; (a silent uninstall by a script) gets its real exit code, 3 when the console runs.
; Defines: VERSION, STAGE, OUTFILE, HELPER, WELCOME_BMP, UNINSTALL_FILES (the Delete and RMDir
; lines for exactly the files the installer wrote).
!include "common.nsh"

OutFile "${OUTFILE}"
ShowInstDetails show

!define MUI_PAGE_HEADER_TEXT "$(UnHeader)"
!define MUI_PAGE_HEADER_SUBTEXT "$(UnSubHeader)"
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$(UnDone)"
!define MUI_INSTFILESPAGE_FINISHHEADER_SUBTEXT " "
!insertmacro MUI_PAGE_INSTFILES
!insertmacro VELTA_LANGUAGES
!insertmacro VELTA_VERSION_INFO "${APPNAME} 卸载程序" "VELTA Console uninstaller"

Section "-Remove"
  SetShellVarContext all
  ; Out of the folder (the Start-menu entry starts here), so it can go at the end.
  SetOutPath "$TEMP"
  ; The PATH entry, if the installer made it: only that one entry goes.
  ReadRegStr $3 HKLM "${UNINSTKEY}" "PathEntry"
  ${If} $3 != ""
    ReadRegDWORD $4 HKLM "${UNINSTKEY}" "PathCreated"
    ${If} $4 == 1
      !insertmacro VELTA_HELPER 'path-remove "$3" created'
    ${Else}
      !insertmacro VELTA_HELPER 'path-remove "$3"'
    ${EndIf}
    ${If} $0 == 1
      MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathKept)$\n$\n$1" /SD IDOK
      DetailPrint "$(PathKept) $1"
    ${EndIf}
  ${EndIf}
  ; Only what the installer put there: the user's own files in the folder, if any, stay.
  !include "${UNINSTALL_FILES}"
  Delete "$SMPROGRAMS\${APPNAME}\${APPNAME}.lnk"
  Delete "$SMPROGRAMS\${APPNAME}\卸载 ${APPNAME}.lnk"
  Delete "$SMPROGRAMS\${APPNAME}\Uninstall VELTA Console.lnk"
  RMDir "$SMPROGRAMS\${APPNAME}"
  DeleteRegKey HKLM "${UNINSTKEY}"
  ; This program's own file cannot go while it runs: the helper removes it, and the folder if
  ; nothing else is left in it, once this program has ended.
  System::Call 'kernel32::GetCurrentProcessId() i .r6'
  Exec '"$PLUGINSDIR\setup-helper.exe" remove-when-done $6 "$EXEPATH" "$INSTDIR"'

SectionEnd

Function .onInit
  StrCpy $INSTDIR $EXEDIR
  ReadRegStr $0 HKLM "${UNINSTKEY}" "InstallerLanguage"
  ${If} $0 != ""
    StrCpy $LANGUAGE $0
  ${EndIf}
  !insertmacro REFUSE_WHILE_RUNNING
  MessageBox MB_YESNO|MB_ICONQUESTION "$(UnConfirm)" /SD IDYES IDYES +3
  SetErrorLevel 1
  Quit
  !insertmacro VELTA_HELPER_UNPACK
FunctionEnd

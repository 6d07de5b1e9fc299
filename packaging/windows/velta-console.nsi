; The Windows installer of the VELTA console, built by scripts/windows package with makensis.
; Defines given on the command line: VERSION (1.0), STAGE (the folder of files to install),
; OUTFILE, UNINSTALLER (uninstall.exe, built from velta-uninstall.nsi), HELPER
; (setup-helper.exe), WELCOME_BMP, MAKER_URL.
; /S installs silently; /ADDTOPATH (with or without /S) also ticks the option that puts
; velta.exe on the user's PATH; /LANGUAGE=zh or /LANGUAGE=en chooses the language without the
; language page. The language chosen (page or option) is also the console's, in the user's
; settings file.
!include "common.nsh"

OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VELTA Console"
InstallDirRegKey HKLM "${UNINSTKEY}" "InstallLocation"

Var ChosenLanguage

!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunText)"
!define MUI_COMPONENTSPAGE_SMALLDESC
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro VELTA_LANGUAGES
!insertmacro VELTA_VERSION_INFO "${APPNAME} 安装程序" "VELTA Console setup"

Section "$(SecMain)" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  File "${UNINSTALLER}"
  CreateDirectory "$SMPROGRAMS\${APPNAME}"
  CreateShortcut "$SMPROGRAMS\${APPNAME}\${APPNAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\velta-console.ico"
  CreateShortcut "$SMPROGRAMS\${APPNAME}\$(Uninstall).lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "Publisher" "HALVERN"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayIcon" "$INSTDIR\velta-console.ico"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTKEY}" "InstallerLanguage" "$LANGUAGE"
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTKEY}" "URLInfoAbout" "${MAKER_URL}"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTKEY}" "EstimatedSize" "$0"
  ; The language chosen here is the console's too, for the user who installs it.
  ${If} $ChosenLanguage != ""
    !insertmacro VELTA_HELPER 'language $ChosenLanguage'
    ${If} $0 != 0
      DetailPrint "$(LanguageKept) $1"
    ${EndIf}
  ${EndIf}
SectionEnd

; Off unless ticked (or /ADDTOPATH): velta.exe from any command prompt of this user. The
; helper reads and writes PATH whole at any length; when it cannot, PATH stays as it was.
Section /o "$(SecPath)" SecPath
  !insertmacro VELTA_HELPER 'path-add "$INSTDIR"'
  ${If} $0 == 0
  ${OrIf} $0 == 2
    WriteRegStr HKLM "${UNINSTKEY}" "PathEntry" "$INSTDIR"
    ${If} $0 == 2
      WriteRegDWORD HKLM "${UNINSTKEY}" "PathCreated" 1
    ${EndIf}
  ${ElseIf} $0 != 3
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathLeft)$\n$INSTDIR\velta.exe$\n$\n$1" /SD IDOK
    DetailPrint "$(PathLeft) $1"
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "$(SecMainDesc)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "$(SecPathDesc)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/LANGUAGE=" $R2
  ${IfNot} ${Errors}
    ${If} $R2 == "en"
      StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${Else}
      StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
    ${EndIf}
    StrCpy $ChosenLanguage "zh"
  ${ElseIfNot} ${Silent}
    !define MUI_LANGDLL_ALWAYSSHOW
    !insertmacro MUI_LANGDLL_DISPLAY
    StrCpy $ChosenLanguage "zh"
  ${EndIf}
  ${If} $ChosenLanguage != ""
  ${AndIf} $LANGUAGE == ${LANG_ENGLISH}
    StrCpy $ChosenLanguage "en"
  ${EndIf}
  !insertmacro REFUSE_WHILE_RUNNING
  !insertmacro VELTA_HELPER_UNPACK
  ClearErrors
  ${GetOptions} $R1 "/ADDTOPATH" $R2
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

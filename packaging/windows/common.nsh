; What the installer (velta-console.nsi) and the uninstaller (velta-uninstall.nsi) share: the
; names, the languages and their texts, and the refusal while the console runs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define APPNAME "VELTA 调试软件"
!define EXE "velta-console.exe"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\velta-console"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define MUI_ICON "${STAGE}/velta-console.ico"
!define MUI_UNICON "${STAGE}/velta-console.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BMP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WELCOME_BMP}"
Icon "${STAGE}/velta-console.ico"

Name "$(AppName)"
BrandingText "$(AppName) ${VERSION}"

; The texts of both programs, each in one language: the one chosen on the language page (or
; the system's), kept for the uninstaller.
!macro VELTA_LANGUAGES
  !insertmacro MUI_LANGUAGE "SimpChinese"
  !insertmacro MUI_LANGUAGE "English"
  LangString AppName ${LANG_SIMPCHINESE} "${APPNAME}"
  LangString AppName ${LANG_ENGLISH} "VELTA Console"
  LangString Running ${LANG_SIMPCHINESE} "${APPNAME} 或 velta.exe 正在运行。请先关闭它们，再重试。"
  LangString Running ${LANG_ENGLISH} "${APPNAME} or velta.exe is running. Close them, then try again."
  LangString RunText ${LANG_SIMPCHINESE} "启动 ${APPNAME}"
  LangString RunText ${LANG_ENGLISH} "Start VELTA Console"
  LangString SecMain ${LANG_SIMPCHINESE} "VELTA 调试软件"
  LangString SecMain ${LANG_ENGLISH} "VELTA Console"
  LangString SecMainDesc ${LANG_SIMPCHINESE} "调试软件 velta-console.exe、命令行程序 velta.exe 和开始菜单项。"
  LangString SecMainDesc ${LANG_ENGLISH} "The console velta-console.exe, the command line velta.exe and the Start-menu entries."
  LangString SecPath ${LANG_SIMPCHINESE} "命令行加入 PATH"
  LangString SecPath ${LANG_ENGLISH} "Command line in PATH"
  LangString SecPathDesc ${LANG_SIMPCHINESE} "把安装文件夹加入当前用户的 PATH，任何命令提示符中都可运行 velta.exe。卸载时只去掉这一项。"
  LangString SecPathDesc ${LANG_ENGLISH} "Adds the program folder to your PATH, so velta.exe runs from any command prompt. Uninstalling removes that one entry only."
  LangString PathLeft ${LANG_SIMPCHINESE} "PATH 未作改动，velta.exe 需用完整路径运行："
  LangString PathLeft ${LANG_ENGLISH} "PATH was left as it was; run velta.exe by its full path:"
  LangString PathKept ${LANG_SIMPCHINESE} "PATH 中的 velta.exe 项未能去掉，PATH 未作改动："
  LangString PathKept ${LANG_ENGLISH} "The velta.exe entry could not be taken out of PATH, which was left as it was:"
  LangString LanguageKept ${LANG_SIMPCHINESE} "调试软件的语言未能保存："
  LangString LanguageKept ${LANG_ENGLISH} "The console's language could not be saved:"
  LangString Uninstall ${LANG_SIMPCHINESE} "卸载 ${APPNAME}"
  LangString Uninstall ${LANG_ENGLISH} "Uninstall VELTA Console"
  LangString UnConfirm ${LANG_SIMPCHINESE} "从 $INSTDIR 卸载 ${APPNAME}？"
  LangString UnConfirm ${LANG_ENGLISH} "Uninstall VELTA Console from $INSTDIR?"
  LangString UnHeader ${LANG_SIMPCHINESE} "正在卸载"
  LangString UnHeader ${LANG_ENGLISH} "Uninstalling"
  LangString UnSubHeader ${LANG_SIMPCHINESE} "正在删除 ${APPNAME} 的文件。"
  LangString UnSubHeader ${LANG_ENGLISH} "Removing the files of VELTA Console."
  LangString UnDone ${LANG_SIMPCHINESE} "卸载完成"
  LangString UnDone ${LANG_ENGLISH} "Uninstalled"
!macroend

; The file version information, in both languages.
!macro VELTA_VERSION_INFO DESCRIPTION_ZH DESCRIPTION_EN
  VIProductVersion "${VERSION}.0.0"
  VIFileVersion "${VERSION}.0.0"
  VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${APPNAME}"
  VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "HALVERN"
  VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright (C) HALVERN"
  VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${DESCRIPTION_ZH}"
  VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}.0.0"
  VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "VELTA Console"
  VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "HALVERN"
  VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) HALVERN"
  VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${DESCRIPTION_EN}"
  VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}.0.0"
  VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
!macroend

; velta-console.exe and velta.exe hold this mutex while they run (toolkit/Running.h): their
; files are not replaced or removed under them. Exit code 3 tells a silent run's caller.
!macro REFUSE_WHILE_RUNNING
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\velta-console-running") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONSTOP "$(Running)" /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

; The setup helper (packaging/windows/SetupHelper.cpp) into the plug-ins folder, once.
!macro VELTA_HELPER_UNPACK
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup-helper.exe" "${HELPER}"
!macroend
; Runs it with ARGS: its exit code in $0, what it said in $1.
!macro VELTA_HELPER ARGS
  nsExec::ExecToStack '"$PLUGINSDIR\setup-helper.exe" ${ARGS}'
  Pop $0
  Pop $1
!macroend

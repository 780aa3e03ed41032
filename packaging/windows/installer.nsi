; SPDX-FileCopyrightText: 2026 The P05a tools authors
; SPDX-License-Identifier: MIT
; Installer of the three programs for 64-bit Windows. scripts/windows passes VERSION, BINDIR,
; README, PATHTOOL and OUTFILE; BINDIR holds the programs, the icon, LICENSE.txt and
; THIRD-PARTY-NOTICES.txt; PATHTOOL is path_entry.exe, which only the installer uses.
; Shows the licence first, installs under Program Files, adds Start-menu entries for the two
; windows and an uninstaller, and adds the folder to the user's PATH unless that box is unticked
; (or /NOPATH is given).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The two windows carry the same Qt: a dictionary that spans both stores it once.
SetCompressorDictSize 64
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define PRODUCT "P05a tools"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\P05aTools"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

; What the PATH step did, for the last page and install.log.
Var PathNote
Var PathDetail

!define MUI_ICON "${BINDIR}\pesoforja.ico"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${BINDIR}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "O $(^NameDA) foi instalado no seu computador.$\r$\n$\r$\n$PathNote$\r$\n$\r$\nClique em Concluir para fechar o instalador."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Section "Pesoforja, Pesolente e p05a" SecPrograms
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${BINDIR}\Pesoforja.exe"
  File "${BINDIR}\Pesolente.exe"
  File "${BINDIR}\p05a.exe"
  File "${BINDIR}\p05a.lua"
  File "/oname=README.md" "${README}"
  File "${BINDIR}\LICENSE.txt"
  File "${BINDIR}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; p05a is a console program: no menu entry, it is called from a prompt.
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Pesoforja.lnk" "$INSTDIR\Pesoforja.exe" "" "$INSTDIR\Pesoforja.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Pesolente.lnk" "$INSTDIR\Pesolente.exe" "" "$INSTDIR\Pesolente.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\Uninstall.exe"

  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Pesoforja.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  StrCpy $PathNote "O PATH do usuário não foi alterado."
SectionEnd

; The PATH is never read into an NSIS string (1,024 characters here): path_entry reads it whole or
; writes nothing. What it added is recorded, so that the uninstaller takes away that and no more.
Section "Adicionar a pasta ao PATH do usuário" SecPath
  InitPluginsDir
  File "/oname=$PLUGINSDIR\path_entry.exe" "${PATHTOOL}"
  nsExec::ExecToStack '"$PLUGINSDIR\path_entry.exe" add "$INSTDIR"'
  Pop $0
  Pop $PathDetail
  DetailPrint "PATH: $PathDetail"
  SetRegView 64
  ${If} $0 == 0
  ${OrIf} $0 == 3
    ${If} $0 == 3
      WriteRegStr HKLM "${UNINSTALL_KEY}" "UserPath" "created"
    ${Else}
      WriteRegStr HKLM "${UNINSTALL_KEY}" "UserPath" "added"
    ${EndIf}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UserPathEntry" "$INSTDIR"
    StrCpy $PathNote "A pasta foi adicionada ao PATH do usuário: o p05a pode ser chamado de qualquer nova janela do Prompt de Comando."
  ${ElseIf} $0 == 4
    ; Already there, by the user's hand or an earlier installation: its record, if any, stays.
    StrCpy $PathNote "A pasta já estava no PATH do usuário; o PATH não foi alterado."
  ${Else}
    StrCpy $PathNote "Não foi possível adicionar a pasta ao PATH do usuário; o PATH ficou como estava. O p05a pode ser chamado pelo caminho completo: $INSTDIR\p05a.exe"
  ${EndIf}
  DetailPrint "$PathNote"
SectionEnd

; install.log keeps what the PATH step did, also for a silent installation.
Section "-log"
  FileOpen $2 "$INSTDIR\install.log" w
  FileWriteUTF16LE /BOM $2 "$PathNote$\r$\n"
  ${If} ${SectionIsSelected} ${SecPath}
    FileWriteUTF16LE $2 "path_entry: $PathDetail$\r$\n"
  ${EndIf}
  FileClose $2
SectionEnd

Function .onInit
  ; /NOPATH unticks the PATH box, also for /S.
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOPATH" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetRegView 64
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "UserPath"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "UserPathEntry"
  ${If} $0 == "added"
  ${OrIf} $0 == "created"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\path_entry.exe" "${PATHTOOL}"
    ${If} $0 == "created"
      nsExec::ExecToStack '"$PLUGINSDIR\path_entry.exe" remove --was-absent "$1"'
    ${Else}
      nsExec::ExecToStack '"$PLUGINSDIR\path_entry.exe" remove "$1"'
    ${EndIf}
    Pop $2
    Pop $3
    DetailPrint "PATH: $3"
    ${If} $2 != 0
    ${AndIf} $2 != 3
    ${AndIf} $2 != 4
      MessageBox MB_OK|MB_ICONEXCLAMATION "Não foi possível retirar $1 do PATH do usuário; o PATH ficou como estava." /SD IDOK
    ${EndIf}
  ${EndIf}

  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\Pesoforja.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Pesolente.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  ; Only what the installer put there; the user's settings live in %APPDATA% and stay.
  Delete "$INSTDIR\Pesoforja.exe"
  Delete "$INSTDIR\Pesolente.exe"
  Delete "$INSTDIR\p05a.exe"
  Delete "$INSTDIR\p05a.lua"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\install.log"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The Windows installer: rizconfig.exe under Program Files, its folder on the system PATH, the
; licence beside it, and an uninstaller listed in Apps & features. /S installs and uninstalls
; silently. Built by scripts/package --windows, which defines VERSION, EXE, LICENCE, FEED and
; OUTFILE.
; The feeding service is offered, off by default (/SERVICE selects it in a silent install):
; installing never arms the board. Chosen, it is registered with the feeder's file under
; ProgramData (an example, never over a file already there) and starts at the next boot. The
; uninstaller removes it, stopping it first (the device it armed is stopped).
Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include FileFunc.nsh
!include Sections.nsh
${StrRep}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\rizconfig"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\rizconfig"

Name "rizconfig ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\rizconfig"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${LICENCE}"


Function un.onInit
    SetRegView 64
FunctionEnd

Section "rizconfig" SectionProgram
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "/oname=rizconfig.exe" "${EXE}"
    File "/oname=LICENSE.txt" "${LICENCE}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "rizconfig"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The rizconfig developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; The folder on the system PATH, once, so that a scheduled task and a console find it.
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${StrRep} $1 ";$0;" ";$INSTDIR;" ";"
    ${If} $1 == ";$0;"
        ${If} $0 == ""
            StrCpy $0 "$INSTDIR"
        ${Else}
            StrCpy $0 "$0;$INSTDIR"
        ${EndIf}
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
SectionEnd

; Off unless chosen.
Section /o "Feed the watchdog as a Windows service (starts at the next boot)" SectionService
    SetShellVarContext all
    CreateDirectory "$APPDATA\rizconfig"
    SetOutPath "$APPDATA\rizconfig"
    SetOverwrite off
    File "/oname=feed.toml" "${FEED}"
    SetOverwrite on
    ExecWait '"$INSTDIR\rizconfig.exe" service install --config "$APPDATA\rizconfig\feed.toml"' $0
    ${If} $0 != 0
        DetailPrint "rizconfig service install ended with $0: the service is not installed"
        SetErrors
    ${EndIf}
SectionEnd

Section "Uninstall"
    ; The service first, while its program is there; nothing happens when there is none. A
    ; service manager that is still starting may answer that there is none: asked again, a
    ; second apart, for as long as the service's key is there (five times at most).
    StrCpy $2 0
    ${Do}
        ExecWait '"$INSTDIR\rizconfig.exe" service remove'
        ClearErrors
        ReadRegDWORD $3 HKLM "${SERVICE_KEY}" "Type"
        ${IfThen} ${Errors} ${|} ${Break} ${|}
        IntOp $2 $2 + 1
        ${IfThen} $2 >= 5 ${|} ${Break} ${|}
        Sleep 1000
    ${Loop}
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
    ; Back from ";rest;" to "rest".
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
    ${If} $1 != $0
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
    Delete "$INSTDIR\rizconfig.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; After the sections, whose numbers it uses.
Function .onInit
    SetRegView 64
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/SERVICE" $1
    ${IfNot} ${Errors}
        SectionGetFlags ${SectionService} $1
        IntOp $1 $1 | ${SF_SELECTED}
        SectionSetFlags ${SectionService} $1
    ${EndIf}
FunctionEnd

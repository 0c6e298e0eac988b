; The setup program for Windows: installs the packaged folder (scripts/build-windows.sh) for
; the current user, without administrator rights, with a Start-menu shortcut, an entry in
; "Apps & features" and, on request, the folder in the user's PATH.
;
; Built by packaging/windows/build-installer.sh, which defines:
;   VERSION     the project's version, as "velkaro --version" prints it (e.g. 0.1.0)
;   FILES       the generated list of the package's files (macros VelkaroInstallFiles,
;               VelkaroRemoveFiles and VelkaroFileLeft): the uninstaller removes these and
;               nothing else
;   SIZE_KB     the installed size, for "Apps & features"
;   ICON        the program's .ico
;   OUTFILE     where the setup program goes
;   COMPRESSION the compressor line's arguments (e.g. "/SOLID lzma")
;
; Command line: /S installs silently; /ADDTOPATH also adds the folder to PATH (otherwise
; only where the user ticks it, or where an earlier install had added it); /D=FOLDER
; installs elsewhere. The uninstaller takes /S too.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10
SetCompressor ${COMPRESSION}

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkaro"
!define UNINSTALLER "uninstall.exe"
; Set in the uninstall key where this setup added the folder to PATH, so that the
; uninstaller takes out that entry and never one the user made.
!define PATH_ADDED_VALUE "VelkaroAddedToPath"

Name "Velkaro"
Caption "Velkaro ${VERSION} 安装程序"
UninstallCaption "卸载 Velkaro ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velkaro"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Velkaro ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "Velkaro"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "CompanyName" "Velkaro"
VIAddVersionKey /LANG=2052 "FileDescription" "Velkaro ${VERSION} 安装程序"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; --- PATH entries ---------------------------------------------------------------------------
; This program holds strings of at most NSIS_MAX_STRLEN - 1 characters. A longer Path does not
; read at all (ReadRegStr gives "" and the error flag, as for no Path), and a Path must never
; be written back from such a read: it would replace the user's with the folder alone.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 2

; -> $0 the user's Path ("" where there is none), $1 1 where it was read or there is none,
; 0 where there is one that cannot be read (too long, or not a string).
!macro VelkaroReadPathFunction un
Function ${un}ReadUserPath
    ClearErrors
    ReadRegStr $0 HKCU "Environment" "Path"
    StrCpy $1 1
    ${If} ${Errors}
        StrCpy $0 ""
        StrCpy $2 0
        ${Do}
            ClearErrors
            EnumRegValue $3 HKCU "Environment" $2
            ${If} ${Errors}
            ${OrIf} $3 == ""
                ${ExitDo}
            ${EndIf}
            ${If} $3 == "Path"
                StrCpy $1 0
                ${ExitDo}
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
    ${EndIf}
FunctionEnd
!macroend
!insertmacro VelkaroReadPathFunction ""
!insertmacro VelkaroReadPathFunction "un."

; LIST ENTRY -> LIST' FOUND: LIST without the first entry equal to ENTRY (letter case aside, as
; Windows compares paths), every other entry kept as it was, empty ones too; FOUND is 1
; where there was one. Pop the new list first, then FOUND.
!macro VelkaroPathEntryFunction un
Function ${un}TakeOutPathEntry
    Exch $R1 ; the entry
    Exch
    Exch $R0 ; the list
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    Push $R8
    StrCpy $R2 "" ; the list without it
    StrCpy $R3 0  ; found
    StrCpy $R4 "" ; the entry being read
    StrCpy $R5 0  ; the position
    StrLen $R6 $R0
    StrCpy $R8 0  ; entries kept
    ${Do}
        ${If} $R5 >= $R6
            StrCpy $R7 ";"
        ${Else}
            StrCpy $R7 $R0 1 $R5
        ${EndIf}
        ${If} $R7 == ";"
            ${If} $R3 == 0
            ${AndIf} $R4 == $R1
                StrCpy $R3 1
            ${Else}
                ${If} $R8 > 0
                    StrCpy $R2 "$R2;"
                ${EndIf}
                StrCpy $R2 "$R2$R4"
                IntOp $R8 $R8 + 1
            ${EndIf}
            StrCpy $R4 ""
            ${If} $R5 >= $R6
                ${ExitDo}
            ${EndIf}
        ${Else}
            StrCpy $R4 "$R4$R7"
        ${EndIf}
        IntOp $R5 $R5 + 1
    ${Loop}
    StrCpy $R0 $R3
    StrCpy $R1 $R2
    Pop $R8
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Exch $R0 ; FOUND, second
    Exch
    Exch $R1 ; the new list, on top
FunctionEnd
!macroend
!insertmacro VelkaroPathEntryFunction ""
!insertmacro VelkaroPathEntryFunction "un."

; Tells running programs (Explorer among them) that the environment changed, so that a new
; command window sees the new PATH.
!macro VelkaroAnnounceEnvironment
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

Function AddToPath
    Call ReadUserPath
    StrLen $2 $0
    StrLen $3 $INSTDIR
    IntOp $2 $2 + $3
    ${If} $1 != 1
    ${OrIf} $2 >= ${PATH_LIMIT}
        DetailPrint "[温馨提示] 用户的 PATH 太长，安装程序未修改它；请手动加入: $INSTDIR"
        Return
    ${EndIf}
    Push $0
    Push $INSTDIR
    Call TakeOutPathEntry
    Pop $1
    Pop $2
    ${If} $2 == 1
        DetailPrint "[温馨提示] PATH 中已有安装文件夹，未再加入: $INSTDIR"
        Return
    ${EndIf}
    ${If} $0 == ""
        StrCpy $0 $INSTDIR
    ${Else}
        StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "${PATH_ADDED_VALUE}" 1
    !insertmacro VelkaroAnnounceEnvironment
    DetailPrint "[温馨提示] 已将安装文件夹加入 PATH: $INSTDIR"
FunctionEnd

Function un.RemoveFromPath
    Call un.ReadUserPath
    StrLen $2 $0
    ${If} $1 != 1
    ${OrIf} $2 >= ${PATH_LIMIT}
        DetailPrint "[温馨提示] 用户的 PATH 太长，卸载程序未修改它；请手动删除: $INSTDIR"
        Return
    ${EndIf}
    Push $0
    Push $INSTDIR
    Call un.TakeOutPathEntry
    Pop $1
    Pop $2
    ${If} $2 != 1
        Return
    ${EndIf}
    ${If} $1 == ""
        DeleteRegValue HKCU "Environment" "Path"
    ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" $1
    ${EndIf}
    !insertmacro VelkaroAnnounceEnvironment
    DetailPrint "[温馨提示] 已从 PATH 中删除安装文件夹: $INSTDIR"
FunctionEnd

; --- install ----------------------------------------------------------------------------------
Section "Velkaro 程序（必需）" SectionProgram
    SectionIn RO
    ; An earlier version: its own uninstaller takes out the files it put there (also those
    ; this version no longer has), its shortcut and its PATH entry, and nothing else.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
        DetailPrint "[温馨提示] 正在移除旧版本: $0"
        ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
        ${If} $1 != 0
            MessageBox MB_OK|MB_ICONSTOP "无法移除旧版本，Velkaro 可能正在运行；请关闭它后再安装。" /SD IDOK
            Abort "[错误提醒] 无法移除旧版本: $0"
        ${EndIf}
        Delete "$0\${UNINSTALLER}"
        RMDir "$0"
    ${EndIf}
    ; And the files of this version's own list, where something left them without an
    ; uninstaller. One that cannot be removed is in use: nothing is copied over it.
    !insertmacro VelkaroRemoveFiles
    !insertmacro VelkaroFileLeft
    ${If} $R9 != ""
        MessageBox MB_OK|MB_ICONSTOP "无法替换 $R9，Velkaro 可能正在运行；请关闭它后再安装。" /SD IDOK
        Abort "[错误提醒] 无法替换 $R9"
    ${EndIf}

    !insertmacro VelkaroInstallFiles
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; Started from the Start menu the program works in the user's documents: the report
    ; and the journals are written to the working folder, and the program's own folder is
    ; no place for them.
    SetOutPath "$DOCUMENTS"
    CreateShortcut "$SMPROGRAMS\Velkaro.lnk" "$INSTDIR\velkaro.exe" "" "$INSTDIR\velkaro.exe" 0 \
        SW_SHOWNORMAL "" "查找并清理重复文件"
    SetOutPath "$INSTDIR"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velkaro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Velkaro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velkaro.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "将安装文件夹加入 PATH" SectionPath
    Call AddToPath
SectionEnd

Function .onInit
    ; Read before the earlier version's uninstaller takes its entry out.
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "${PATH_ADDED_VALUE}"
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/ADDTOPATH" $2
    ${IfNot} ${Errors}
    ${OrIf} $0 == 1
        SectionGetFlags ${SectionPath} $3
        IntOp $3 $3 | ${SF_SELECTED}
        SectionSetFlags ${SectionPath} $3
    ${EndIf}
FunctionEnd

; --- uninstall --------------------------------------------------------------------------------
; Only the files the setup put there; the folder itself only where that left it empty.
; Backup folders, reports, journals and the fingerprint cache live elsewhere and stay.
Section "Uninstall"
    !insertmacro VelkaroRemoveFiles
    ; A file in use (the program still running) stays: then so do the shortcut, the entry,
    ; the PATH entry and the uninstaller, so that the uninstall can be run again.
    !insertmacro VelkaroFileLeft
    ${If} $R9 != ""
        MessageBox MB_OK|MB_ICONSTOP "无法删除 $R9，Velkaro 可能正在运行；请关闭它后再卸载。" /SD IDOK
        SetErrorLevel 2
        Abort "[错误提醒] 无法删除 $R9"
    ${EndIf}
    ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "${PATH_ADDED_VALUE}"
    ${If} $0 == 1
        Call un.RemoveFromPath
    ${EndIf}
    Delete "$SMPROGRAMS\Velkaro.lnk"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    ${If} ${FileExists} "$INSTDIR\*.*"
        DetailPrint "[温馨提示] 安装文件夹中还有不属于安装程序的文件，已保留: $INSTDIR"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; The setup program for Windows: installs the packaged folder (scripts/build-windows.sh) for
; the current user, without administrator rights, with a Start-menu shortcut, an entry in
; "Apps & features" and, on request, the folder in the user's PATH.
;
; Built by packaging/windows/build-installer.sh, which defines:
;   VERSION     the project's version, as "velkaro --version" prints it (e.g. 0.1.0)
;   FILES       the generated list of the package's files (macros VelkaroInstallFiles,
;               VelkaroEachFile and VelkaroRemoveFolders), each with its size and its file
;               time: the uninstaller removes these where both still match, and nothing else
;   SIZE_KB     the installed size, for "Apps & features"
;   ICON        the program's .ico
;   OUTFILE     where the setup program goes
;   COMPRESSION the compressor line's arguments (e.g. "/SOLID lzma")
;
; Command line: /S installs silently; /ADDTOPATH also adds the folder to PATH (otherwise
; only where the user ticks it, or where an earlier install had added it); /D=FOLDER
; installs elsewhere (a full path, without ";", "%" and the like: it may become a PATH
; entry). The uninstaller takes /S too; "/S _?=FOLDER", FOLDER being its own, runs it in
; place, so that the caller waits for it and gets its exit code (0, or 2 where it removed
; nothing); /UPGRADE, given by the setup program, leaves the uninstaller's own file to it.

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

; --- the files of the list ----------------------------------------------------------------
; A file of the list is the setup's own only where it still has the size and the file time
; it had in the package (File keeps the time, and the build stamps every file of the package
; with one fixed time): a user's own file of that name, or a folder there, is never taken.
!macro VelkaroListedFile FUNCTION PATH SIZE LOW HIGH
    StrCpy $R0 "${PATH}"
    StrCpy $R1 ${SIZE}
    StrCpy $R2 ${LOW}
    StrCpy $R3 ${HIGH}
    Call ${FUNCTION}
!macroend

; $R0 the file, $R1 its size, $R2 and $R3 its time's halves -> $R4 "absent", "ours" or
; "foreign" (also where it cannot be looked at).
!macro VelkaroFileStateFunction un
Function ${un}FileState
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    System::Call '*(i, i, i, i, i, i, i, i, i) p.r0'
    System::Call 'kernel32::GetFileAttributesExW(w R0, i 0, p r0) i.r1 ?e'
    Pop $2
    ${If} $1 = 0
        ${If} $2 = 2 ; ERROR_FILE_NOT_FOUND
        ${OrIf} $2 = 3 ; ERROR_PATH_NOT_FOUND
            StrCpy $R4 absent
        ${Else}
            StrCpy $R4 foreign
        ${EndIf}
    ${Else}
        ; attributes, creation, last access, last write time, size high and low
        System::Call '*$0(i .r1, i, i, i, i, i .r2, i .r3, i .r4, i .r5)'
        IntOp $1 $1 & 0x10 ; FILE_ATTRIBUTE_DIRECTORY
        StrCpy $R4 foreign
        ${If} $1 = 0
        ${AndIf} $4 = 0
        ${AndIf} $5 = $R1
        ${AndIf} $2 = $R2
        ${AndIf} $3 = $R3
            StrCpy $R4 ours
        ${EndIf}
    ${EndIf}
    System::Free $0
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Before anything is removed or written: $R8 the first file of the list that is not ours,
; $R9 the first of ours that cannot go now. A running program's .exe and .dll files can be
; renamed and even opened for deleting, on Windows as under Wine, but no one may open them
; for writing; a file another program holds open refuses the exclusive open too.
Function ${un}CheckFile
    Call ${un}FileState
    ${If} $R4 == foreign
    ${AndIf} $R8 == ""
        StrCpy $R8 $R0
    ${ElseIf} $R4 == ours
        Push $0
        ; GENERIC_WRITE, no sharing, OPEN_EXISTING
        System::Call 'kernel32::CreateFileW(w R0, i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p.r0'
        ${If} $0 P= -1
            ${If} $R9 == ""
                StrCpy $R9 $R0
            ${EndIf}
        ${Else}
            System::Call 'kernel32::CloseHandle(p r0)'
        ${EndIf}
        Pop $0
    ${EndIf}
FunctionEnd
!macroend
!insertmacro VelkaroFileStateFunction ""
!insertmacro VelkaroFileStateFunction "un."

Function un.RemoveFile
    Call un.FileState
    ${If} $R4 == ours
        Delete $R0
    ${ElseIf} $R4 == foreign
        DetailPrint "[温馨提示] 不是安装程序放入的文件，已保留: $R0"
    ${EndIf}
FunctionEnd

; $R9: the first file of ours still there after the removal.
Function un.LeftFile
    Call un.FileState
    ${If} $R4 == ours
    ${AndIf} $R9 == ""
        StrCpy $R9 $R0
    ${EndIf}
FunctionEnd

; --- the folder ---------------------------------------------------------------------------
; $R0 1 where $INSTDIR can be both a folder and an entry of PATH: a full path (C:\... or
; \\server\share\...) without "." or ".." parts and without a character that PATH or a
; folder name cannot hold (";" ends a PATH entry, "%" would be read as a variable in it).
Function CheckFolderName
    StrCpy $R0 0
    StrCpy $R1 $INSTDIR 2
    StrCpy $R2 $INSTDIR 2 1
    ${If} $R1 == "\\"
        StrCpy $R3 2
    ${ElseIf} $R2 == ":\"
        StrCpy $R1 $INSTDIR 1
        ${If} $R1 S< "A"
        ${OrIf} $R1 S> "z"
            Return
        ${EndIf}
        StrCpy $R3 2
    ${Else}
        Return
    ${EndIf}
    StrCpy $R4 "$INSTDIR\"
    StrLen $R5 $R4
    ${Do}
        ${If} $R3 >= $R5
            StrCpy $R0 1
            Return
        ${EndIf}
        StrCpy $R1 $R4 1 $R3
        ${If} $R1 == ";"
        ${OrIf} $R1 == "$\""
        ${OrIf} $R1 == "%"
        ${OrIf} $R1 == "<"
        ${OrIf} $R1 == ">"
        ${OrIf} $R1 == "|"
        ${OrIf} $R1 == "?"
        ${OrIf} $R1 == "*"
        ${OrIf} $R1 == "/"
        ${OrIf} $R1 == ":"
        ${OrIf} $R1 == "$\t"
        ${OrIf} $R1 == "$\r"
        ${OrIf} $R1 == "$\n"
            Return
        ${EndIf}
        StrCpy $R1 $R4 3 $R3
        StrCpy $R2 $R4 4 $R3
        ${If} $R1 == "\.\"
        ${OrIf} $R2 == "\..\"
            Return
        ${EndIf}
        IntOp $R3 $R3 + 1
    ${Loop}
FunctionEnd

!define BAD_FOLDER_TEXT "安装文件夹须是完整路径（如 C:\Velkaro），且不含 ; $\" % < > | ? * 等字符；无法安装到: "

Function .onVerifyInstDir
    Call CheckFolderName
    ${If} $R0 != 1
        Abort
    ${EndIf}
FunctionEnd

; Nothing is written into a folder that holds a file of one of the package's names (or an
; uninstall.exe) that this setup did not put there, nor over a file of ours in use.
Function CheckTarget
    StrCpy $R8 ""
    StrCpy $R9 ""
    !insertmacro VelkaroEachFile CheckFile
    ${If} $R8 == ""
    ${AndIf} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        StrCpy $R8 "$INSTDIR\${UNINSTALLER}"
    ${EndIf}
    ${If} $R8 != ""
        MessageBox MB_OK|MB_ICONSTOP "安装文件夹中已有 $R8，它不是 Velkaro 安装的文件；为免覆盖它，安装已停止。请另选一个文件夹。" /SD IDOK
        SetErrorLevel 2
        Abort "[错误提醒] 安装文件夹中已有同名的其他文件，未安装: $R8"
    ${EndIf}
    ${If} $R9 != ""
        MessageBox MB_OK|MB_ICONSTOP "无法替换 $R9，Velkaro 可能正在运行；请关闭它后再安装。" /SD IDOK
        SetErrorLevel 2
        Abort "[错误提醒] 无法替换 $R9"
    ${EndIf}
FunctionEnd

; --- install ----------------------------------------------------------------------------------
Section "Velkaro 程序（必需）" SectionProgram
    SectionIn RO
    Call CheckFolderName
    ${If} $R0 != 1
        MessageBox MB_OK|MB_ICONSTOP "${BAD_FOLDER_TEXT}$INSTDIR" /SD IDOK
        SetErrorLevel 2
        Abort "[错误提醒] 安装文件夹不可用: $INSTDIR"
    ${EndIf}
    ; An earlier version: its own uninstaller takes out the files it put there (also those
    ; this version no longer has), its shortcut and its PATH entry, and nothing else; where
    ; one of them cannot go it removes nothing, and the earlier version stays as it was.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $1 0
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
        StrCpy $1 1
    ${EndIf}
    ; In the earlier version's own folder, its uninstaller judges what is there first.
    ${If} $1 == 0
    ${OrIf} $0 != $INSTDIR
        Call CheckTarget
    ${EndIf}
    ${If} $1 == 1
        DetailPrint "[温馨提示] 正在移除旧版本: $0"
        ExecWait '"$0\${UNINSTALLER}" /S /UPGRADE _?=$0' $2
        ${If} $2 != 0
            MessageBox MB_OK|MB_ICONSTOP "无法移除旧版本，Velkaro 可能正在运行；请关闭它后再安装。" /SD IDOK
            SetErrorLevel 2
            Abort "[错误提醒] 无法移除旧版本: $0"
        ${EndIf}
        Delete "$0\${UNINSTALLER}"
        RMDir "$0"
        ${If} $0 == $INSTDIR
            Call CheckTarget
        ${EndIf}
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
    ; Run in place, so that whoever runs it waits for its end and gets its exit code.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "将安装文件夹加入 PATH" SectionPath
    Call AddToPath
SectionEnd

Function .onInit
    ; A folder given with /D that is no full path NSIS passes over without a word, for the
    ; folder of the earlier install or the default one: it is refused instead. NSIS takes
    ; /D= only last on the command line, which it keeps whole for GetCommandLine.
    System::Call 'kernel32::GetCommandLineW() w.r0'
    StrLen $1 $0
    ${Do}
        IntOp $1 $1 - 1
        ${If} $1 < 0
            ${ExitDo}
        ${EndIf}
        StrCpy $2 $0 4 $1
        ${If} $2 S== " /D="
            IntOp $1 $1 + 4
            StrCpy $2 $0 "" $1
            ${If} $2 != $INSTDIR
            ${AndIf} $2 != "$INSTDIR\"
                MessageBox MB_OK|MB_ICONSTOP "${BAD_FOLDER_TEXT}$2" /SD IDOK
                SetErrorLevel 2
                Abort
            ${EndIf}
            ${ExitDo}
        ${EndIf}
    ${Loop}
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
; Run in place ("/S _?=FOLDER"), the uninstaller cannot remove its own file while it runs:
; it leaves that to a copy of itself in %TEMP%, which holds a handle of this process, waits
; for its end and then removes uninstall.exe and the folder, where that leaves it empty.
Function un.RemoveWhenDone
    GetTempFileName $0
    Delete $0
    CreateDirectory $0
    System::Call 'kernel32::CopyFileW(w "$EXEPATH", w "$0\${UNINSTALLER}", i 1) i.r1'
    ${If} $1 <> 0
        System::Call 'kernel32::GetCurrentProcess() p.r2'
        ; SYNCHRONIZE, inherited
        System::Call 'kernel32::DuplicateHandle(p r2, p r2, p r2, *p .r3, i 0x00100000, i 1, i 0) i.r1'
    ${EndIf}
    ${If} $1 <> 0
        System::Alloc 104 ; STARTUPINFOW, zeroed, with its size
        Pop $4
        System::Call '*$4(i 104)'
        System::Alloc 24 ; PROCESS_INFORMATION
        Pop $5
        StrCpy $6 '"$0\${UNINSTALLER}" /S /VELKARO_AFTER=$3 _?=$INSTDIR'
        System::Call 'kernel32::CreateProcessW(p 0, w r6, p 0, p 0, i 1, i 0, p 0, p 0, p r4, p r5) i.r1'
        ${If} $1 <> 0
            System::Call '*$5(p .r7, p .r8)'
            System::Call 'kernel32::CloseHandle(p r7)'
            System::Call 'kernel32::CloseHandle(p r8)'
        ${EndIf}
        System::Free $4
        System::Free $5
    ${EndIf}
    ${If} $1 = 0
        DetailPrint "[温馨提示] 卸载程序无法删除它自己，请手动删除: $INSTDIR\${UNINSTALLER}"
    ${EndIf}
FunctionEnd

Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/VELKARO_AFTER=" $1
    ${IfNot} ${Errors}
        System::Call 'kernel32::WaitForSingleObject(p r1, i 60000) i'
        Delete "$INSTDIR\${UNINSTALLER}"
        RMDir "$INSTDIR"
        Quit
    ${EndIf}
FunctionEnd

; Only the files the setup put there, and only where every one of them can go; the folder
; itself only where that left it empty. The shortcut, the entry and the PATH entry only
; where the entry names this folder: an uninstaller in a copy of the program's folder
; removes that copy's files and nothing of the install. Backup folders, reports, journals
; and the fingerprint cache live elsewhere and stay.
Section "Uninstall"
    StrCpy $R8 ""
    StrCpy $R9 ""
    !insertmacro VelkaroEachFile un.CheckFile
    ${If} $R9 != ""
        MessageBox MB_OK|MB_ICONSTOP "无法删除 $R9，Velkaro 可能正在运行；请关闭它后再卸载。" /SD IDOK
        SetErrorLevel 2
        Abort "[错误提醒] 无法删除 $R9，未删除任何文件"
    ${EndIf}
    !insertmacro VelkaroEachFile un.RemoveFile
    !insertmacro VelkaroRemoveFolders
    ; One that went in use since (the program started meanwhile): then the shortcut, the
    ; entry, the PATH entry and the uninstaller stay, so that the uninstall can be run again.
    StrCpy $R9 ""
    !insertmacro VelkaroEachFile un.LeftFile
    ${If} $R9 != ""
        MessageBox MB_OK|MB_ICONSTOP "无法删除 $R9，Velkaro 可能正在运行；请关闭它后再卸载。" /SD IDOK
        SetErrorLevel 2
        Abort "[错误提醒] 无法删除 $R9"
    ${EndIf}
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "${PATH_ADDED_VALUE}"
        ${If} $0 == 1
            Call un.RemoveFromPath
        ${EndIf}
        Delete "$SMPROGRAMS\Velkaro.lnk"
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${Else}
        DetailPrint "[温馨提示] 此文件夹不是登记的安装位置，快捷方式、“应用和功能”中的条目和 PATH 均未改动: $INSTDIR"
    ${EndIf}
    ; Handed over to a copy in %TEMP% (NSIS's own way, without "_?="), the uninstaller's
    ; file is free; run in place it is not. The setup program removes it itself after an
    ; upgrade (/UPGRADE), before it writes its own.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/UPGRADE" $1
    ${If} $EXEDIR != $INSTDIR
        Delete "$INSTDIR\${UNINSTALLER}"
        RMDir "$INSTDIR"
    ${ElseIf} ${Errors}
        Call un.RemoveWhenDone
    ${EndIf}
    ; What is left besides the uninstaller is the user's.
    FindFirst $0 $1 "$INSTDIR\*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
        ${AndIf} $1 != "${UNINSTALLER}"
            DetailPrint "[温馨提示] 安装文件夹中还有不属于安装程序的文件，已保留: $INSTDIR"
            ${ExitDo}
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
SectionEnd

@echo off
rem convert-tree FOLDER: converts every .PLT and .PRP under FOLDER with the
rem batch mode of quillan.exe and mervane.exe (beside this file), each in
rem its own folder, logs every file in FOLDER\convert-tree.log, writes the
rem page FOLDER\index.html with qmview.exe and opens it. Run again, it
rem converts only what is new, failed or cut short.
rem
rem Each path reaches the programs as an argument: Windows hands arguments
rem over whole, in Unicode, whatever the console's code page, where a list
rem piped from dir would come in that code page. Names pass only through
rem FOR variables and quoted arguments, never through delayed expansion,
rem so that ! % & ^ ( ) and blanks stay as they are.
setlocal disabledelayedexpansion
set "programs=%~dp0"
set "wait="
rem Started by a drop in Explorer (cmd /c): wait for a key at the end. Only
rem the command line itself goes through delayed expansion, not a name.
setlocal enabledelayedexpansion
if defined cmdcmdline if /i not "!cmdcmdline: /c =!"=="!cmdcmdline!" set "wait=1"
endlocal & set "wait=%wait%"
if "%~1"=="" goto usage
if not exist "%~f1\" goto no_folder
set "root=%~f1"
if "%root:~-1%"=="\" set "root=%root:~0,-1%"
set "joblog=%root%\convert-tree.log"
set "said=%TEMP%\convert-tree-%RANDOM%%RANDOM%.txt"
set /a converted=0, failed=0, not_converted=0, kept=0, before=0, status=0
type nul > "%said%"
for %%r in ("%root%") do echo Converting the plots and raster files under %%~r ...
for /r "%root%" %%f in (*.plt) do (
  if /i "%%~xf"==".plt" "%programs%quillan.exe" --batch --resume-failed --joblog "+%joblog%" -- "%%f" <nul 2>>"%said%"
  call :status
)
for /r "%root%" %%f in (*.prp) do (
  if /i "%%~xf"==".prp" "%programs%mervane.exe" --batch --resume-failed --joblog "+%joblog%" -- "%%f" <nul 2>>"%said%"
  call :status
)
rem Each batch above took one file and ended with its count on standard
rem error: "PROGRAM: 1 files: C converted, F failed, N not converted[, K
rem kept as they were][, D done before]".
set "fields=usebackq tokens=2-12 delims=:, "
for /f "%fields%" %%a in ("%said%") do if "%%b"=="files" set /a converted+=%%c, failed+=%%e, not_converted+=%%g
for /f "%fields%" %%a in ("%said%") do if "%%b"=="files" if "%%k"=="kept" set /a kept+=%%j
for /f "%fields%" %%a in ("%said%") do if "%%b"=="files" if "%%k"=="done" set /a before+=%%j
del "%said%" 2>nul
rem The failures of the whole tree, from each file's latest line.
if %failed%%not_converted%==00 goto page
echo.
echo Failed or not converted (status, why, file):
if exist "%joblog%" "%programs%quillan.exe" --batch --failures --joblog "%joblog%"
if exist "%joblog%" "%programs%mervane.exe" --batch --failures --joblog "%joblog%"
:page
"%programs%qmview.exe" --index "%root%" --joblog "%joblog%"
if errorlevel 1 echo qmview could not draw every file: the page says which.
echo.
echo %converted% converted, %failed% failed, %not_converted% not converted
if not %kept%==0 echo %kept% kept as they were: their outputs were there
if not %before%==0 echo %before% done before, as the joblog says
for %%r in ("%joblog%") do echo The joblog: %%~r
if not exist "%root%\index.html" goto end
for %%r in ("%root%\index.html") do echo The page: %%~r
start "" "%root%\index.html"
goto end

rem Keeps the worst status of the batches: 255 a break, 2 a batch that
rem could not read or write its joblog, 1 a file that failed or was not
rem converted.
:status
if errorlevel 255 (set status=255& goto :eof)
if %status%==255 goto :eof
if errorlevel 2 (set status=2& goto :eof)
if %status%==2 goto :eof
if errorlevel 1 set status=1
goto :eof

:usage
echo Usage: convert-tree FOLDER
echo Converts every .PLT and .PRP under FOLDER, each in its own folder,
echo logs them in FOLDER\convert-tree.log and writes FOLDER\index.html.
set status=2
goto end

:no_folder
for %%r in ("%~f1") do echo convert-tree: no folder %%~r
set status=2

:end
if defined wait pause
exit /b %status%

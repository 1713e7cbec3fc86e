@echo off
rem Drop @INPUT_EXT@ files on this file in Explorer (or give their paths):
rem each is converted in its own folder by @PROGRAM@.exe, which lies beside
rem this file and takes a name without its extension; then one summary
rem gives each file's result, and the window waits for a key.
rem
rem Each run's screen is kept in a file and shown after the run, one below
rem the other, so that no run draws over another's. An existing output is
rem asked about here, before the run, and the answer given to the run as
rem its standard input. Names pass only through FOR variables and quoted
rem arguments, never through delayed expansion: ! % & ^ ( ) stay as they are.
setlocal disabledelayedexpansion
set "programs=%~dp0"
set "work=%TEMP%\@PROGRAM@-drop-%RANDOM%%RANDOM%"
set "summary=%work%.summary.txt"
set "screen=%work%.screen.txt"
set "answer=%work%.answer.txt"
set "worst=0"
type nul > "%summary%"
:next
if "%~1"=="" goto done
rem No CALL here: it would expand a name's % and double its ^ once more.
set "message="
if exist "%~dpn1@OUTPUT_EXT@" goto ask
type nul > "%answer%"
goto run
:ask
for %%o in ("%~dpn1@OUTPUT_EXT@") do echo %%~fo exists.
choice /c yn /m "Overwrite (Y/N)"
if errorlevel 2 (type nul > "%answer%") else (>"%answer%" echo y)
:run
pushd "%~dp1"
"%programs%@PROGRAM@.exe" "%~n1" <"%answer%" 2>"%screen%"
set "status=%errorlevel%"
popd
type "%screen%"
echo.
rem The run's message is the last line of its screen that says something:
rem its error line, or what it did. A status 0 with an error line (Can't
rem Find ...) converted nothing either: the summary says it as the run did.
for /f "usebackq delims=" %%l in ("%screen%") do set "message=%%l"
if not defined message set "message=no screen came back"
if not %status%==0 set "worst=%status%"
for %%f in ("%~1") do for /f "delims=" %%m in ("%message%") do >>"%summary%" echo   %%~nxf: %%m (status %status%)
shift
goto next

:done
echo Results:
type "%summary%"
del "%summary%" "%screen%" "%answer%" 2>nul
pause
exit /b %worst%

@echo off
rem Drop @INPUT_EXT@ files on this file in Explorer (or give their paths):
rem each is converted in its own folder by @PROGRAM@.exe, which lies beside
rem this file and takes a name without its extension.
set "programs=%~dp0"
:next
if "%~1"=="" goto done
pushd "%~dp1"
"%programs%@PROGRAM@.exe" "%~n1"
popd
shift
goto next
:done
pause

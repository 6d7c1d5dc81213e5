@echo off
rem Prints a text file on the default printer.
rem Usage: toprn.bat file
if "%1"=="" goto usage
notepad /p %1
goto end
:usage
echo Give the file to print, for example: toprn.bat %1
:end

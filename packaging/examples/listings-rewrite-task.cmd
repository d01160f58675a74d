@echo off
rem A Task Scheduler action: fetches the listings in the folder "work",
rem rewrites them with the listings-rewrite.exe beside this file, and hands
rem the result to the folder "ready" under a temporary name and a rename.
rem Each step runs only when the one before it ended with status 0. A crash
rem ends with a negative status, which "if errorlevel 1" would let through.
set "work=C:\Users\me\tv"
set "ready=C:\Users\me\tv-ready"
cd /d "%work%"
if %errorlevel% neq 0 exit /b 1
rem Replace your-grabber with the command that fetches the listings. Keep
rem the call: a grabber that is a .cmd or .bat file returns only through it.
call your-grabber > .xmltvListings.xml.tmp
if %errorlevel% neq 0 exit /b 1
move /y .xmltvListings.xml.tmp xmltvListings.xml > nul
if %errorlevel% neq 0 exit /b 1
"%~dp0listings-rewrite.exe" 2>> rewrite.log
if %errorlevel% neq 0 exit /b 1
copy /y Listings.xml "%ready%\.Listings.xml.tmp" > nul
if %errorlevel% neq 0 exit /b 1
move /y "%ready%\.Listings.xml.tmp" "%ready%\Listings.xml" > nul
if %errorlevel% neq 0 exit /b 1

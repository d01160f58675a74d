@echo off
rem A Task Scheduler action: fetches the listings in the folder "work",
rem rewrites them with the listings-rewrite.exe beside this file, and hands
rem the result to the folder "ready" under a temporary name and a rename.
rem Each step runs only when the one before it succeeded.
set "work=C:\Users\me\tv"
set "ready=C:\Users\me\tv-ready"
cd /d "%work%"
if errorlevel 1 exit /b 1
rem Replace your-grabber with the command that fetches the listings.
your-grabber > .xmltvListings.xml.tmp
if errorlevel 1 exit /b 1
move /y .xmltvListings.xml.tmp xmltvListings.xml > nul
if errorlevel 1 exit /b 1
"%~dp0listings-rewrite.exe" 2>> rewrite.log
if errorlevel 1 exit /b 1
copy /y Listings.xml "%ready%\.Listings.xml.tmp" > nul
if errorlevel 1 exit /b 1
move /y "%ready%\.Listings.xml.tmp" "%ready%\Listings.xml" > nul
if errorlevel 1 exit /b 1

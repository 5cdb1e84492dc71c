@echo off
echo Ferry Demo 1.0

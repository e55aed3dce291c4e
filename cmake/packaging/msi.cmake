# CPack's External generator runs this on the staged files of the Windows
# build: it makes rollshear-VERSION-windows-x64.msi of them with wixl, from
# rollshear.wxs (written from rollshear.wxs.in at configure time), and adds
# with msibuild what wixl cannot write: the Environment table that puts the
# programs' folder at the end of the installing user's PATH ("=-": set on
# install, taken out again on uninstall; "[~];" keeps what is there), and
# the two actions that apply it.
find_program(ROLLSHEAR_WIXL wixl)
find_program(ROLLSHEAR_MSIBUILD msibuild)
find_program(ROLLSHEAR_MSIINFO msiinfo)
if(NOT ROLLSHEAR_WIXL OR NOT ROLLSHEAR_MSIBUILD OR NOT ROLLSHEAR_MSIINFO)
  message(FATAL_ERROR "The Windows installer needs wixl, msibuild and msiinfo (Debian: apt-get install wixl msitools)")
endif()

set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
set(tables ${CPACK_TOPLEVEL_DIRECTORY}/msi-tables)
file(MAKE_DIRECTORY ${tables})
# wixl takes the files' sources relative to where it runs.
execute_process(COMMAND ${ROLLSHEAR_WIXL} --arch x64 --output ${msi} ${CPACK_ROLLSHEAR_WXS}
                WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY} COMMAND_ERROR_IS_FATAL ANY)

# An .idt file: the column names, their types, the table's name and key,
# then the rows; fields apart by tabs.
file(WRITE ${tables}/Environment.idt
     "Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n"
     "PathEntry\t=-PATH\t[~];[INSTALLDIR]\tPrograms\n")
execute_process(COMMAND ${ROLLSHEAR_MSIINFO} export ${msi} InstallExecuteSequence OUTPUT_VARIABLE sequence
                COMMAND_ERROR_IS_FATAL ANY)
# At the places the Windows Installer's standard sequence gives them.
string(APPEND sequence "RemoveEnvironmentStrings\t\t3300\nWriteEnvironmentStrings\t\t5200\n")
file(WRITE ${tables}/InstallExecuteSequence.idt "${sequence}")
execute_process(COMMAND ${ROLLSHEAR_MSIBUILD} ${msi} -i ${tables}/Environment.idt -i ${tables}/InstallExecuteSequence.idt
                COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})

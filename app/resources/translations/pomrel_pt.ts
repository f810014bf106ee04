<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>AIMain</name>
    <message>
        <source>Quenby</source>
        <translation>Quenby</translation>
    </message>
    <message>
        <source>The web front-end is not configured.</source>
        <translation>A interface web não está configurada.</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Verifique sua conexão de rede.</translation>
    </message>
    <message>
        <source>No recognition result was obtained. Please try again.</source>
        <translation>Nenhum resultado de reconhecimento foi obtido. Tente novamente.</translation>
    </message>
    <message>
        <source>Please select the source language.</source>
        <translation>Selecione o idioma de origem.</translation>
    </message>
    <message>
        <source>Please select the target language.</source>
        <translation>Selecione o idioma de destino.</translation>
    </message>
    <message>
        <source>Please check the connection of the smart device!</source>
        <translation>Verifique a conexão do dispositivo inteligente!</translation>
    </message>
    <message>
        <source>No translation result. Please try again.</source>
        <translation>Nenhum resultado de tradução. Tente novamente.</translation>
    </message>
    <message>
        <source>The link failed to open. Please try again.</source>
        <translation>Não foi possível abrir o link. Tente novamente.</translation>
    </message>
</context>
<context>
    <name>BleRecognizeThread</name>
    <message>
        <source>No voice recognition was detected.</source>
        <translation>Nenhuma voz foi reconhecida.</translation>
    </message>
    <message>
        <source>The specified folder was not found.</source>
        <translation>A pasta especificada não foi encontrada.</translation>
    </message>
</context>
<context>
    <name>MainMenuWidget</name>
    <message>
        <source>Home</source>
        <translation>Início</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Verifique sua conexão de rede.</translation>
    </message>
    <message>
        <source>No device was detected.</source>
        <translation>Nenhum dispositivo foi detectado.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Please check your network connection.</source>
        <translation>Verifique sua conexão de rede.</translation>
    </message>
    <message>
        <source>The device has been successfully connected.</source>
        <translation>O dispositivo foi conectado com sucesso.</translation>
    </message>
    <message>
        <source>The battery of the device is low. Please charge it as soon as possible!</source>
        <translation>A bateria do dispositivo está fraca. Carregue-a o quanto antes!</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Gravando</translation>
    </message>
    <message>
        <source>Prepare for recording</source>
        <translation>Preparando a gravação</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Atualização</translation>
    </message>
    <message>
        <source>Not a legitimate website!</source>
        <translation>Não é um site válido!</translation>
    </message>
    <message>
        <source>Open the intelligent voice</source>
        <translation>Abrir a voz inteligente</translation>
    </message>
    <message>
        <source>Check for update</source>
        <translation>Verificar atualizações</translation>
    </message>
    <message>
        <source>Automatic startup</source>
        <translation>Iniciar automaticamente</translation>
    </message>
    <message>
        <source>Exit program</source>
        <translation>Sair do programa</translation>
    </message>
    <message>
        <source>AI intelligent voice</source>
        <translation>Voz inteligente com IA</translation>
    </message>
    <message>
        <source>The software update failed. Please check your network and try again.</source>
        <translation>A atualização do software falhou. Verifique sua rede e tente novamente.</translation>
    </message>
    <message>
        <source>It is already the latest version now!</source>
        <translation>Você já está usando a versão mais recente!</translation>
    </message>
    <message>
        <source>MainWindow</source>
        <translation>Janela principal</translation>
    </message>
</context>
<context>
    <name>ShowRecResultWidget</name>
    <message>
        <source>Form</source>
        <translation>Formulário</translation>
    </message>
</context>
<context>
    <name>TrackCursorWidget</name>
    <message>
        <source>TrackCursorWidget</source>
        <translation>Aviso de status</translation>
    </message>
</context>
<context>
    <name>UsbRecognizeThread</name>
    <message>
        <source>No voice recognition was detected</source>
        <translation>Nenhuma voz foi reconhecida</translation>
    </message>
    <message>
        <source>The specified folder was not found</source>
        <translation>A pasta especificada não foi encontrada</translation>
    </message>
</context>
</TS>

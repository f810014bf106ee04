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
    <message>
        <source>No generated content yet.</source>
        <translation>Ainda não há conteúdo gerado.</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Salvar arquivo</translation>
    </message>
    <message>
        <source>Changing the file extension will make the file unusable.</source>
        <translation>Alterar a extensão tornará o arquivo inutilizável.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informação</translation>
    </message>
    <message>
        <source>The content of the meeting is empty.</source>
        <translation>O conteúdo da reunião está vazio.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Save the meeting</source>
        <translation>Salvar a reunião</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Orador</translation>
    </message>
    <message>
        <source>The web front-end is not configured: the key %1 in %2 is not an https address.</source>
        <translation>O front-end web não está configurado: a chave %1 em %2 não é um endereço https.</translation>
    </message>
    <message>
        <source>The web front-end is not configured: set the key %1 in %2.</source>
        <translation>O front-end web não está configurado: defina a chave %1 em %2.</translation>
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
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Algumas palavras não foram digitadas: a janela ou o campo mudou.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>A tecla foi pressionada cedo demais após a anterior; pressione-a novamente.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Algumas palavras não foram digitadas: outro programa tomou o controle do teclado.</translation>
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
    <message>
        <source>Your settings cannot be saved: the settings folder is not writable.</source>
        <translation>Não foi possível salvar suas configurações: a pasta de configurações não permite gravação.</translation>
    </message>
</context>
<context>
    <name>ScreenLabel</name>
    <message>
        <source>Save the image</source>
        <translation>Salvar a imagem</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informação</translation>
    </message>
    <message>
        <source>The image could not be saved as %1.</source>
        <translation>Não foi possível salvar a imagem como %1.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ScreenToolBar</name>
    <message>
        <source>Translate</source>
        <translation>Traduzir</translation>
    </message>
    <message>
        <source>OCR</source>
        <translation>OCR</translation>
    </message>
    <message>
        <source>Save Ctrl+S</source>
        <translation>Salvar Ctrl+S</translation>
    </message>
    <message>
        <source>Take a new screenshot</source>
        <translation>Fazer nova captura de tela</translation>
    </message>
    <message>
        <source>Exit screenshot</source>
        <translation>Sair da captura de tela</translation>
    </message>
    <message>
        <source>Complete screenshot</source>
        <translation>Concluir captura de tela</translation>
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
    <message>
        <source>Some words were not typed: the window or the field changed.</source>
        <translation>Algumas palavras não foram digitadas: a janela ou o campo mudou.</translation>
    </message>
    <message>
        <source>The key was pressed too soon after the last one; please press it again.</source>
        <translation>A tecla foi pressionada cedo demais após a anterior; pressione-a novamente.</translation>
    </message>
    <message>
        <source>Some words were not typed: another program holds the keyboard.</source>
        <translation>Algumas palavras não foram digitadas: outro programa tomou o controle do teclado.</translation>
    </message>
</context>
</TS>
